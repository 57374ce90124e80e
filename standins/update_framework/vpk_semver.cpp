// Semantic version parsing and comparison.
#include "vpk_semver.h"

#include <algorithm>

namespace vpk {

namespace {

bool IsNumeric(const std::string& text)
{
    // Only non-empty runs of ASCII digits count as numeric.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Empty parts are kept, so "1..2" gives {"1", "", "2"} and an empty text gives {""}. Those empty
// parts are later rejected by ParseNumber or by the pre-release check.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        // When no separator remains, end is npos; substr clamps the length, so the last part runs
        // to the end of the text.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

std::optional<uint64_t> ParseNumber(const std::string& text)
{
    // Leading zeros such as "01" are rejected. At most 18 digits are accepted, which stays below
    // 2^64, so stoull cannot overflow.
    if (!IsNumeric(text) || (text.size() > 1 && text[0] == '0') || text.size() > 18)
        return std::nullopt;
    return std::stoull(text);
}

int CompareIdentifiers(const std::string& a, const std::string& b)
{
    const bool a_numeric = IsNumeric(a), b_numeric = IsNumeric(b);
    if (a_numeric && b_numeric) {
        // Two numeric identifiers compare by length first and then as text, so "9" ranks below
        // "10" without being converted to numbers.
        if (a.size() != b.size())
            return a.size() < b.size() ? -1 : 1;
        return a.compare(b);
    }
    // A numeric identifier ranks below an alphanumeric one.
    if (a_numeric != b_numeric)
        return a_numeric ? -1 : 1;
    return a.compare(b);
}

}

std::optional<SemVer> ParseSemVer(const std::string& text)
{
    // Build metadata after '+' is dropped before any parsing. Worked example: "1.2.3-beta.1+x"
    // gives the core "1.2.3" and the pre-release {"beta", "1"}.
    const std::string without_build = text.substr(0, text.find('+'));
    const size_t dash = without_build.find('-');
    const std::vector<std::string> core = Split(without_build.substr(0, dash), '.');
    if (core.size() != 3)
        return std::nullopt;
    SemVer version;
    uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    for (size_t i = 0; i < 3; ++i) {
        const std::optional<uint64_t> number = ParseNumber(core[i]);
        if (!number)
            return std::nullopt;
        *fields[i] = *number;
    }
    // Each pre-release identifier must be non-empty and contain only ASCII letters, digits and
    // '-'.
    if (dash != std::string::npos) {
        version.prerelease = Split(without_build.substr(dash + 1), '.');
        for (const std::string& identifier : version.prerelease) {
            const bool valid_chars = std::all_of(identifier.begin(), identifier.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
            });
            if (identifier.empty() || !valid_chars)
                return std::nullopt;
        }
    }
    return version;
}

int CompareSemVer(const SemVer& a, const SemVer& b)
{
    if (a.major != b.major)
        return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor)
        return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch)
        return a.patch < b.patch ? -1 : 1;
    // A pre-release ranks below its release.
    if (a.prerelease.empty() || b.prerelease.empty())
        return a.prerelease.empty() == b.prerelease.empty() ? 0 : (a.prerelease.empty() ? 1 : -1);
    // Identifiers are compared pairwise. When every shared identifier is equal, the longer list
    // ranks higher, so "alpha" ranks below "alpha.1".
    const size_t common = std::min(a.prerelease.size(), b.prerelease.size());
    for (size_t i = 0; i < common; ++i) {
        if (const int order = CompareIdentifiers(a.prerelease[i], b.prerelease[i]); order != 0)
            return order < 0 ? -1 : 1;
    }
    if (a.prerelease.size() == b.prerelease.size())
        return 0;
    return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

}
