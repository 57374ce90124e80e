// Parses and writes release feed entries with nlohmann::json.
#include "vpk_feed.h"

#include <algorithm>

#include "vpk_json.h"
#include "vpk_layout.h"

namespace vpk {

namespace {

// Only lower-case hex is accepted, so upper-case digits fail. Exactly 64 characters are required,
// which is a 256-bit digest.
bool IsSha256Hex(const std::string& text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::optional<Release> ReleaseFromJson(const nlohmann::json& entry, std::string& error)
{
    // Set first so every early return below carries the same reason. It is cleared only on
    // success.
    error = "a release needs a semantic \"version\", a plain \"file\" name, a \"size\" and a lower-case \"sha256\"";
    if (!entry.is_object())
        return std::nullopt;
    const auto version = entry.find("version"), file = entry.find("file"), size = entry.find("size"),
               sha256 = entry.find("sha256");
    // size must be a non-negative integer in the JSON: -1 and 5.0 both fail is_number_unsigned.
    if (version == entry.end() || !version->is_string() || file == entry.end() || !file->is_string() ||
        size == entry.end() || !size->is_number_unsigned() || sha256 == entry.end() || !sha256->is_string())
        return std::nullopt;
    Release release;
    release.version_text = version->get<std::string>();
    release.file_name = file->get<std::string>();
    release.size = size->get<uint64_t>();
    release.sha256 = sha256->get<std::string>();
    const std::optional<SemVer> parsed = ParseSemVer(release.version_text);
    // A file name with a folder part, such as "..\x", fails here. Later joins with the packages
    // folder therefore stay inside it.
    if (!parsed || !IsPlainFileName(release.file_name) || !IsSha256Hex(release.sha256))
        return std::nullopt;
    release.version = *parsed;
    error.clear();
    return release;
}

}

std::optional<std::vector<Release>> ParseFeed(const std::string& text, std::string& error)
{
    const std::optional<nlohmann::json> document = ParseJsonText(text, error);
    if (!document)
        return std::nullopt;
    // A top-level array or scalar is treated like a missing list.
    const auto list = document->is_object() ? document->find("releases") : document->end();
    if (list == document->end() || !list->is_array()) {
        error = "the feed has no \"releases\" list";
        return std::nullopt;
    }
    std::vector<Release> releases;
    // One invalid entry rejects the whole feed, and that entry's reason is left in error.
    for (const nlohmann::json& entry : *list) {
        std::optional<Release> release = ReleaseFromJson(entry, error);
        if (!release)
            return std::nullopt;
        releases.push_back(std::move(*release));
    }
    return releases;
}

std::optional<Release> ParseRelease(const std::string& text, std::string& error)
{
    const std::optional<nlohmann::json> document = ParseJsonText(text, error);
    return document ? ReleaseFromJson(*document, error) : std::nullopt;
}

// Writes the keys ReleaseFromJson reads, so a stored record parses back through ParseRelease.
std::string ReleaseToJson(const Release& release)
{
    const nlohmann::json entry = {{"version", release.version_text},
                                  {"file", release.file_name},
                                  {"size", release.size},
                                  {"sha256", release.sha256}};
    return entry.dump();
}

// The floor rises with each better release, so the result is the maximum above current; among
// equal versions the first wins. Example: current 1.0.0 with 1.2.0, 1.1.0, 2.0.0 picks 1.2.0,
// skips 1.1.0, then picks 2.0.0. The pointer points into releases and is valid only while that
// vector lives.
const Release* NewestAbove(const std::vector<Release>& releases, const SemVer& current)
{
    const Release* newest = nullptr;
    for (const Release& release : releases) {
        const SemVer& floor = newest ? newest->version : current;
        if (CompareSemVer(release.version, floor) > 0)
            newest = &release;
    }
    return newest;
}

}
