// The release feed: {"releases": [{"version", "file", "size", "sha256"}, ...]}; see README.md.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vpk_semver.h"

namespace vpk {

inline constexpr char kFeedFileName[] = "releases.json";

struct Release {
    std::string version_text;
    SemVer version;
    std::string file_name;
    uint64_t size = 0;
    std::string sha256; // 64 lower-case hex digits
};

// Null with a reason when the text is no well-formed feed; every entry must be complete and valid.
std::optional<std::vector<Release>> ParseFeed(const std::string& text, std::string& error);
// Parses one entry; also the form in which a downloaded package's release is kept beside it.
std::optional<Release> ParseRelease(const std::string& text, std::string& error);
std::string ReleaseToJson(const Release& release);
// The newest release above current, or null.
const Release* NewestAbove(const std::vector<Release>& releases, const SemVer& current);

}
