// Zip reader: end record, central directory, then each entry's data through zlib with a CRC check.
#include "vpk_zip.h"

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "vpk_handles.h"

namespace vpk {

namespace fs = std::filesystem;

namespace {

// Record signatures and fixed record sizes in bytes come from the zip format. Method 0 means
// stored and method 8 means deflated.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22, kCentralSize = 46, kLocalSize = 30;
constexpr uint16_t kStored = 0, kDeflated = 8;

// Zip fields are little-endian, so the low byte comes first.
uint16_t Read16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Read32(const unsigned char* p)
{
    return Read16(p) | static_cast<uint32_t>(Read16(p + 2)) << 16;
}

// Fields taken from one central directory record. Bit 0 of flags marks encryption; packed_size is
// the compressed size and size the uncompressed one.
struct Entry {
    std::string name;
    uint16_t flags, method;
    uint32_t crc, packed_size, size, local_offset;
};

class ZipReader {
public:
    // The reader writes failures into the caller's error string. If the open fails, m_file is null
    // and ReadDirectory then fails.
    ZipReader(const fs::path& archive, std::string& error) : m_file(OpenFile(archive.c_str(), L"rb")), m_error(error)
    {
        if (!m_file)
            m_error = "cannot open " + archive.u8string();
    }

    bool ReadDirectory(std::vector<Entry>& entries)
    {
        if (!m_file || _fseeki64(m_file.get(), 0, SEEK_END) != 0)
            return Fail("cannot read the archive");
        const int64_t file_size = _ftelli64(m_file.get());
        // The end record sits in the last 22 bytes plus a comment of at most 65535 bytes.
        const int64_t tail_size = std::min<int64_t>(file_size, kEndSize + 0xFFFF);
        std::vector<unsigned char> tail(static_cast<size_t>(tail_size));
        if (!ReadAt(file_size - tail_size, tail.data(), tail.size()))
            return false;
        const unsigned char* end = nullptr;
        // The scan runs backwards from the last offset where a 22-byte record still fits, so the
        // signature nearest the end wins. Worked example: a 100-byte tail is scanned from 78 down
        // to 0.
        for (size_t at = tail.size() >= kEndSize ? tail.size() - kEndSize + 1 : 0; at-- > 0;) {
            if (Read32(&tail[at]) == kEndSignature) {
                end = &tail[at];
                break;
            }
        }
        if (end == nullptr)
            return Fail("no zip end record");
        // The end record holds disk numbers at offsets 4 and 6, the entry count on this disk at 8,
        // the total count at 10, and the directory size and offset at 12 and 16.
        const uint16_t count = Read16(end + 10);
        const uint32_t directory_size = Read32(end + 12), directory_offset = Read32(end + 16);
        // Non-zero disk numbers or differing counts mean a spanned archive. The bounds check runs
        // before the directory is allocated and read.
        if (Read16(end + 4) != 0 || Read16(end + 6) != 0 || Read16(end + 8) != count ||
            static_cast<int64_t>(directory_offset) + directory_size > file_size)
            return Fail("spanned, zip64 or damaged archive");
        std::vector<unsigned char> directory(directory_size);
        if (!ReadAt(directory_offset, directory.data(), directory.size()))
            return false;
        size_t at = 0;
        for (uint16_t i = 0; i < count; ++i) {
            const unsigned char* p = directory.data() + at;
            // Both size checks guarantee that at never passes the directory's size, so the
            // subtraction cannot wrap.
            if (directory.size() - at < kCentralSize || Read32(p) != kCentralSignature)
                return Fail("damaged central directory");
            const size_t name_length = Read16(p + 28);
            // A record is 46 fixed bytes plus the name, extra and comment lengths, which are
            // stored at offsets 28, 30 and 32.
            const size_t record_size = kCentralSize + name_length + Read16(p + 30) + Read16(p + 32);
            if (directory.size() - at < record_size)
                return Fail("damaged central directory");
            // The fields are read at these offsets: flags 8, method 10, CRC 16, compressed size
            // 20, uncompressed size 24 and local header offset 42.
            entries.push_back({std::string(reinterpret_cast<const char*>(p + kCentralSize), name_length), Read16(p + 8),
                               Read16(p + 10), Read32(p + 16), Read32(p + 20), Read32(p + 24), Read32(p + 42)});
            at += record_size;
        }
        return true;
    }

    bool Extract(const Entry& entry, const fs::path& target)
    {
        if ((entry.flags & 1) != 0 || (entry.method != kStored && entry.method != kDeflated))
            return Fail(entry.name + " is encrypted or compressed in an unknown way");
        unsigned char local[kLocalSize];
        if (!ReadAt(entry.local_offset, local, sizeof local))
            return false;
        if (Read32(local) != kLocalSignature)
            return Fail("damaged local header of " + entry.name);
        // The local header's own name and extra lengths, at offsets 26 and 28, are used here. They
        // can differ from the central record's lengths, so the data start depends on them.
        const int64_t data_offset = int64_t{entry.local_offset} + kLocalSize + Read16(local + 26) + Read16(local + 28);
        if (_fseeki64(m_file.get(), data_offset, SEEK_SET) != 0)
            return Fail("cannot read " + entry.name);
        // crc32(0, nullptr, 0) gives zlib's starting CRC, and the limit is the entry's declared
        // uncompressed size.
        PlainOutput out{OpenFile(target.c_str(), L"wb"), crc32(0, nullptr, 0), 0, entry.size};
        if (!out.file)
            return Fail("cannot write " + target.u8string());
        const bool copied = entry.method == kStored ? CopyStored(entry, out) : Inflate(entry, out);
        // Success needs the exact declared size, a matching CRC and a successful flush.
        if (!copied || out.written != entry.size || out.crc != entry.crc || std::fflush(out.file.get()) != 0)
            return Fail("damaged data of " + entry.name);
        return true;
    }

private:
    // Counts size and CRC of what is written and refuses more than the entry declares.
    struct PlainOutput {
        UniqueFile file;
        uint32_t crc;
        uint64_t written;
        uint32_t limit;

        // The count grows before the check, so a piece that would pass the limit is refused before
        // it is written. Worked example: limit 100 with 60 written and a piece of 50 gives 110,
        // which fails. The 64-bit count cannot wrap here.
        bool Write(const unsigned char* data, size_t size)
        {
            written += size;
            crc = crc32(crc, data, static_cast<uInt>(size));
            return written <= limit && std::fwrite(data, 1, size, file.get()) == size;
        }
    };

    // As the unique_ptr deleter, InflateEnd calls inflateEnd on every return after a successful
    // inflateInit2.
    struct InflateEnder {
        void operator()(z_stream* stream) const { inflateEnd(stream); }
    };

    // Copies packed_size bytes from the position that Extract seeked to, in pieces of at most 64
    // KiB.
    bool CopyStored(const Entry& entry, PlainOutput& out)
    {
        std::vector<unsigned char> buffer(1 << 16);
        for (uint32_t left = entry.packed_size; left > 0;) {
            const size_t piece = std::min<size_t>(left, buffer.size());
            if (std::fread(buffer.data(), 1, piece, m_file.get()) != piece || !out.Write(buffer.data(), piece))
                return false;
            left -= static_cast<uint32_t>(piece);
        }
        return true;
    }

    bool Inflate(const Entry& entry, PlainOutput& out)
    {
        z_stream stream{};
        // -MAX_WBITS selects raw deflate with no zlib header, the form in which zip stores
        // entries.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            return false;
        const std::unique_ptr<z_stream, InflateEnder> end_stream(&stream);
        std::vector<unsigned char> packed(1 << 16), plain(1 << 16);
        uint32_t left = entry.packed_size;
        for (int result = Z_OK; result != Z_STREAM_END;) {
            // New input is read only once the last piece is used up, and never past the entry's
            // packed size.
            if (stream.avail_in == 0 && left > 0) {
                const size_t piece = std::min<size_t>(left, packed.size());
                if (std::fread(packed.data(), 1, piece, m_file.get()) != piece)
                    return false;
                left -= static_cast<uint32_t>(piece);
                stream.next_in = packed.data();
                stream.avail_in = static_cast<uInt>(piece);
            }
            stream.next_out = plain.data();
            stream.avail_out = static_cast<uInt>(plain.size());
            // Z_BUF_ERROR here means no progress was possible: the data ends before the stream does.
            result = inflate(&stream, Z_NO_FLUSH);
            // Whatever each inflate call produced is written, even when it is nothing. If the
            // packed bytes run out before Z_STREAM_END, inflate returns an error and the loop
            // stops.
            if ((result != Z_OK && result != Z_STREAM_END) || !out.Write(plain.data(), plain.size() - stream.avail_out))
                return false;
        }
        return true;
    }

    bool ReadAt(int64_t offset, void* buffer, size_t size)
    {
        if (_fseeki64(m_file.get(), offset, SEEK_SET) != 0 || std::fread(buffer, 1, size, m_file.get()) != size)
            return Fail("cannot read the archive");
        return true;
    }

    // Fail records the reason and returns false, so every failure path is a single return.
    bool Fail(const std::string& reason)
    {
        m_error = reason;
        return false;
    }

    UniqueFile m_file;
    // This is a reference, so the caller's string must outlive the reader.
    std::string& m_error;
};

// Entry names use "/" and must stay inside the target folder.
bool IsSafeEntryName(const std::string& name)
{
    // Names that are empty, begin with '/', or contain a backslash or a colon are refused, which
    // rules out rooted and drive-letter forms.
    if (name.empty() || name[0] == '/' || name.find_first_of("\\:") != std::string::npos)
        return false;
    // Any ".." component fails the check, for example the middle part of "a/../../x".
    for (const fs::path& part : fs::u8path(name)) {
        if (part == "..")
            return false;
    }
    return true;
}

}

// The whole directory is read before anything is written. Names are checked one by one during
// extraction, so entries before a refused name are already on disk.
bool ExtractZip(const fs::path& archive, const fs::path& folder, std::string& error)
{
    ZipReader reader(archive, error);
    std::vector<Entry> entries;
    if (!reader.ReadDirectory(entries))
        return false;
    std::error_code ec;
    // Directory-creation errors are ignored. A folder that is missing shows up when Extract cannot
    // open the target file.
    fs::create_directories(folder, ec);
    for (const Entry& entry : entries) {
        if (!IsSafeEntryName(entry.name)) {
            error = "entry name \"" + entry.name + "\" leaves the target folder";
            return false;
        }
        const fs::path target = folder / fs::u8path(entry.name);
        // IsSafeEntryName has already rejected empty names, so back() is safe. A name ending in
        // '/' is a directory entry and has no data.
        if (entry.name.back() == '/') {
            fs::create_directories(target, ec);
            continue;
        }
        fs::create_directories(target.parent_path(), ec);
        if (!reader.Extract(entry, target))
            return false;
    }
    return true;
}

}
