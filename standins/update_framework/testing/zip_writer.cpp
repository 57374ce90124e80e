// Zip writer: local header and raw deflate data per member, then the central directory and the end record.
#include "zip_writer.h"

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace {

// Little-endian, low byte first: 0x0814 is appended as 0x14 then 0x08. Only the low 16 bits of
// value are written.
void Put16(std::string& out, uint32_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

// The low half is written first, giving the four bytes in little-endian order.
void Put32(std::string& out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

std::string RawDeflate(const std::string& content)
{
    z_stream stream{};
    // A negative window size yields raw deflate data without a zlib header or checksum, which is
    // what zip method 8 stores.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound is an upper bound on the output size, so a single deflate call with Z_FINISH
    // can complete. The buffer is then trimmed to total_out.
    std::string packed(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    const int result = deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    // The stream is ended before the result check, so its memory is released on the failure path
    // too.
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return packed;
}

}

void WriteZip(const std::filesystem::path& archive, const std::vector<ZipMember>& members)
{
    std::string body, directory;
    for (const ZipMember& member : members) {
        const std::string packed = RawDeflate(member.content);
        // The CRC covers the uncompressed content and starts from 0.
        const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(member.content.data()),
                                   static_cast<uInt>(member.content.size()));
        // Fields from "version needed" to the name length, shared by the local and the central record.
        std::string common;
        // In order: version needed 2.0, no flags, method 8 (deflate), zero time and date, the CRC,
        // the packed size, the original size, the name length and no extra field.
        Put16(common, 20);
        Put16(common, 0);
        Put16(common, 8);
        Put32(common, 0);
        Put32(common, crc);
        Put32(common, static_cast<uint32_t>(packed.size()));
        Put32(common, static_cast<uint32_t>(member.content.size()));
        Put16(common, static_cast<uint32_t>(member.name.size()));
        Put16(common, 0);
        // The local header's offset is taken before the header is appended; the central record
        // points to it.
        const uint32_t local_offset = static_cast<uint32_t>(body.size());
        Put32(body, 0x04034b50);
        body += common + member.name + packed;
        // After the version made by and the common fields come the comment length, the start disk
        // and the internal attributes (three 16-bit zeros), then zero external attributes and the
        // local header offset.
        Put32(directory, 0x02014b50);
        Put16(directory, 20);
        directory += common;
        for (int field = 0; field < 3; ++field)
            Put16(directory, 0);
        Put32(directory, 0);
        Put32(directory, local_offset);
        directory += member.name;
    }
    std::string end;
    Put32(end, 0x06054b50);
    // One 32-bit zero fills both 16-bit disk-number fields.
    Put32(end, 0);
    Put16(end, static_cast<uint32_t>(members.size()));
    Put16(end, static_cast<uint32_t>(members.size()));
    Put32(end, static_cast<uint32_t>(directory.size()));
    // The directory follows the body directly, so its offset is the body size.
    Put32(end, static_cast<uint32_t>(body.size()));
    Put16(end, 0);
    std::filesystem::create_directories(archive.parent_path());
    std::ofstream file(archive, std::ios::binary);
    file << body << directory << end;
    // flush returns the stream, whose failure state reports any error from the earlier writes.
    if (!file.flush())
        throw std::runtime_error("cannot write " + archive.u8string());
}
