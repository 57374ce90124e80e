// SHA-256 with BCryptCreateHash / BCryptHashData / BCryptFinishHash.
#include "vpk_sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <climits>
#include <vector>

#include "vpk_handles.h"

namespace vpk {

// If the provider does not open, nothing is stored and m_ok stays false. The algorithm handle is
// kept before the hash is created, so the destructor closes it even when BCryptCreateHash fails.
Sha256::Sha256()
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        return;
    m_algorithm = algorithm;
    BCRYPT_HASH_HANDLE hash = nullptr;
    m_ok = BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    m_hash = hash;
}

Sha256::~Sha256()
{
    if (m_hash)
        BCryptDestroyHash(m_hash);
    if (m_algorithm)
        BCryptCloseAlgorithmProvider(m_algorithm, 0);
}

void Sha256::Update(const void* data, size_t size)
{
    // BCryptHashData takes a non-const pointer, so the const input is cast.
    auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    while (m_ok && size > 0) {
        // The data is fed in pieces no larger than ULONG_MAX, since a size_t can exceed the ULONG
        // that the call accepts. Any failure stops the loop and leaves m_ok false.
        const ULONG piece = size > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(size);
        m_ok = BCRYPT_SUCCESS(BCryptHashData(m_hash, bytes, piece, 0));
        bytes += piece;
        size -= piece;
    }
}

std::string Sha256::HexDigest()
{
    UCHAR digest[32];
    // After a finish, whether it succeeds or fails, m_ok is false, so later Update calls do
    // nothing and a second HexDigest returns an empty string.
    if (!m_ok || !BCRYPT_SUCCESS(BCryptFinishHash(m_hash, digest, sizeof digest, 0))) {
        m_ok = false;
        return {};
    }
    m_ok = false;
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Each byte becomes two digits, the high nibble first; for example 0xA7 becomes "a7".
    for (UCHAR byte : digest) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::optional<std::string> Sha256OfFile(const std::filesystem::path& file)
{
    const UniqueFile stream = OpenFile(file.c_str(), L"rb");
    Sha256 hash;
    if (!stream || !hash.Ok())
        return std::nullopt;
    std::vector<char> buffer(1 << 16);
    // The loop reads 64 KiB at a time until fread returns 0. The ferror check then tells a read
    // error apart from the end of the file.
    while (const size_t got = std::fread(buffer.data(), 1, buffer.size(), stream.get()))
        hash.Update(buffer.data(), got);
    if (std::ferror(stream.get()))
        return std::nullopt;
    std::string digest = hash.HexDigest();
    // An empty digest means the hash failed, which is reported as nullopt.
    return digest.empty() ? std::nullopt : std::optional<std::string>(digest);
}

}
