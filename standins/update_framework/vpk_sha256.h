// SHA-256 through the system's CNG (bcrypt) provider, fed in pieces.
#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vpk {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    bool Ok() const { return m_ok; }
    void Update(const void* data, size_t size);
    // Lower-case hex digest; the object is spent afterwards.
    std::string HexDigest();

private:
    void* m_algorithm = nullptr;
    void* m_hash = nullptr;
    bool m_ok = false;
};

std::optional<std::string> Sha256OfFile(const std::filesystem::path& file);

}
