// Semantic versions (MAJOR.MINOR.PATCH[-pre.release][+build]) and their precedence.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vpk {

struct SemVer {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::vector<std::string> prerelease;
};

std::optional<SemVer> ParseSemVer(const std::string& text);
// Negative, zero or positive like strcmp; build metadata does not count.
int CompareSemVer(const SemVer& a, const SemVer& b);

}
