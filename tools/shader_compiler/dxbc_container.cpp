// Reads and checks the container of compiled Direct3D shader bytecode ("DXBC").
#include "dxbc_container.h"

#include <cstring>

namespace {

// The chunk offset table, one 32-bit offset per chunk, follows right after these 32 bytes.
constexpr std::size_t kHeaderSize = 32;     // magic, checksum, version, total size, chunk count
constexpr std::size_t kChecksumEnd = 20;    // the checksum covers everything after itself
constexpr std::size_t kChunkHeaderSize = 8; // fourcc, size

// Reads little-endian, so bytes 01 02 00 00 give 0x201.
std::uint32_t ReadU32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void WriteU32(unsigned char* p, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// n must be 1 to 31 for both shifts to be defined; the shift table stays within 4 to 23.
std::uint32_t RotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// One MD5 compression step over a 64-byte block (RFC 1321).
void Md5Transform(std::uint32_t state[4], const unsigned char block[64])
{
    static const std::uint32_t sines[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

    std::uint32_t words[16];
    for (int i = 0; i < 16; ++i)
        words[i] = ReadU32(block + 4 * i);
    // Each step computes a new b and rotates the other words down (a from d, d from c, c from b);
    // the results are added to the state at the end.
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        std::uint32_t f;
        int word;
        switch (round) {
        case 0: f = (b & c) | (~b & d); word = i; break;
        case 1: f = (d & b) | (~d & c); word = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d; word = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d); word = (7 * i) % 16; break;
        }
        const std::uint32_t next = b + RotateLeft(a + f + sines[i] + words[word], shifts[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

std::optional<DxbcHeader> ReadDxbcHeader(const unsigned char* bytes, std::size_t size)
{
    if (size < kHeaderSize || std::memcmp(bytes, "DXBC", 4) != 0)
        return std::nullopt;
    DxbcHeader header;
    // The 16 checksum bytes at offsets 4 to 19 are copied as stored. Size and chunk count are not
    // checked against the data here.
    std::memcpy(header.storedChecksum.data(), bytes + 4, header.storedChecksum.size());
    header.totalSize = ReadU32(bytes + 24);
    header.chunkCount = ReadU32(bytes + 28);
    return header;
}

// Unlike plain MD5, the bit count goes in the first word of the final block and a second count,
// (bits >> 2) | 1, in its last word; the tail of the data sits after the first word.
DxbcChecksum ComputeDxbcChecksum(const unsigned char* bytes, std::size_t size)
{
    std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const unsigned char* data = bytes + kChecksumEnd;
    // Up to 20 bytes leave length 0, so only the final padding block is hashed.
    const std::size_t length = size > kChecksumEnd ? size - kChecksumEnd : 0;
    const std::size_t fullBlocksEnd = length - length % 64;
    for (std::size_t offset = 0; offset < fullBlocksEnd; offset += 64)
        Md5Transform(state, data + offset);

    const std::size_t tail = length - fullBlocksEnd;
    // The bit count is kept to 32 bits.
    const auto bitCount = static_cast<std::uint32_t>(length * 8);
    unsigned char block[64] = {};
    // With the count first, data and 0x80 must fit before byte 60, so tail ≤ 55. From 56, data and
    // 0x80 fill one block and the count opens a second. For length 100: tail 36 goes in one block,
    // count 800 at 0 and 201 at 60.
    if (tail >= 56) {
        std::memcpy(block, data + fullBlocksEnd, tail);
        block[tail] = 0x80;
        Md5Transform(state, block);
        std::memset(block, 0, sizeof block);
        WriteU32(block, bitCount);
    } else {
        WriteU32(block, bitCount);
        std::memcpy(block + 4, data + fullBlocksEnd, tail);
        block[4 + tail] = 0x80;
    }
    WriteU32(block + 60, (bitCount >> 2) | 1);
    Md5Transform(state, block);

    DxbcChecksum checksum;
    for (int i = 0; i < 4; ++i)
        WriteU32(checksum.data() + 4 * i, state[i]);
    return checksum;
}

std::optional<std::uint32_t> ReadDxbcVersionToken(const unsigned char* bytes, std::size_t size)
{
    const auto header = ReadDxbcHeader(bytes, size);
    // The chunk count is limited to what the offset table can hold after the 32-byte header.
    if (!header || header->chunkCount > (size - kHeaderSize) / 4)
        return std::nullopt;
    for (std::uint32_t i = 0; i < header->chunkCount; ++i) {
        const std::uint32_t offset = ReadU32(bytes + kHeaderSize + 4 * i);
        // Each chunk needs 12 bytes: an 8-byte header and one token.
        if (offset > size || size - offset < kChunkHeaderSize + 4)
            return std::nullopt;
        const unsigned char* chunk = bytes + offset;
        const bool isProgram = std::memcmp(chunk, "SHEX", 4) == 0 || std::memcmp(chunk, "SHDR", 4) == 0;
        // Only the first program chunk that declares at least one token is used.
        if (isProgram && ReadU32(chunk + 4) >= 4)
            return ReadU32(chunk + kChunkHeaderSize);
    }
    return std::nullopt;
}

std::string DxbcContainerProblem(const unsigned char* bytes, std::size_t size, std::uint32_t expectedVersionToken)
{
    const auto header = ReadDxbcHeader(bytes, size);
    if (!header)
        return "no DXBC header";
    // Checks run in order, and only the first problem found is reported.
    if (header->totalSize != size)
        return "declared size " + std::to_string(header->totalSize) + " for " + std::to_string(size) + " bytes";
    if (header->storedChecksum != ComputeDxbcChecksum(bytes, size))
        return "checksum mismatch";
    const auto version = ReadDxbcVersionToken(bytes, size);
    if (!version)
        return "no program chunk";
    if (*version != expectedVersionToken)
        return "version token " + std::to_string(*version) + ", expected " + std::to_string(expectedVersionToken);
    return {};
}
