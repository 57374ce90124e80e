// Downloads into "<file>.partial", verifies, then renames; the release record "<file>.release.json" marks it done.
#include "vpk_packages.h"

#include <windows.h>

#include <algorithm>
#include <fstream>

#include "vpk_handles.h"
#include "vpk_json.h"
#include "vpk_log.h"
#include "vpk_sha256.h"

namespace vpk {

namespace fs = std::filesystem;

namespace {

constexpr char kRecordSuffix[] = ".release.json";

// concat extends the last name instead of adding a folder, so "pkg" becomes "pkg.release.json".
fs::path RecordPath(const fs::path& package)
{
    return fs::path(package).concat(kRecordSuffix);
}

// Streams the source into target while hashing it. Succeeds only if the byte count equals
// release.size and the digest equals release.sha256.
bool FetchVerified(const vpkc_update_source_t& source, const fs::path& target, const Release& release,
                   const ProgressFn& progress, std::string& error)
{
    const UniqueFile file = OpenFile(target.c_str(), L"wb");
    Sha256 hash;
    if (!file || !hash.Ok()) {
        error = "cannot write " + target.u8string();
        return false;
    }
    uint64_t received = 0;
    const ByteSink sink = [&](const char* data, size_t size) {
        // received is counted before the limit check, so after the fetch returns the caller can
        // tell an oversized body from other failures.
        received += size;
        if (received > release.size)
            return false;
        hash.Update(data, size);
        // Example: 50 of 200 bytes reports 25. received never exceeds release.size here, so the
        // value is at most 100.
        if (progress)
            progress(static_cast<size_t>(received * 100 / release.size));
        // A short write returns false and stops the transfer.
        return std::fwrite(data, 1, size, file.get()) == size;
    };
    const bool fetched = FetchFromSource(source, release.file_name, sink, error);
    // Checked before fetched, because an oversized body also makes the fetch fail and this gives
    // the precise reason.
    if (received > release.size) {
        error = release.file_name + " is larger than the " + std::to_string(release.size) + " bytes the feed gives";
        return false;
    }
    if (!fetched)
        return false;
    // Flushing makes buffered write errors show up here. The file itself closes when file goes out
    // of scope.
    if (std::fflush(file.get()) != 0) {
        error = "cannot write " + target.u8string();
        return false;
    }
    if (received != release.size) {
        error = release.file_name + " has " + std::to_string(received) + " bytes, the feed gives " +
                std::to_string(release.size);
        return false;
    }
    if (hash.HexDigest() != release.sha256) {
        error = release.file_name + " does not match its SHA-256 in the feed";
        return false;
    }
    return true;
}

bool MatchesRecord(const fs::path& package, const Release& release)
{
    std::error_code ec;
    // The size is compared first, so a file of the wrong size is never hashed. On error file_size
    // sets ec, which !ec rejects.
    return fs::file_size(package, ec) == release.size && !ec && Sha256OfFile(package) == release.sha256;
}

}

// Order matters. The old record is removed before the rename and the new one is written after it,
// so a record exists only beside a complete, verified package. FindPendingPackage starts from
// records, so a package without one is ignored.
bool DownloadPackage(const vpkc_update_source_t& source, const fs::path& packages, const Release& release,
                     const ProgressFn& progress, std::string& error)
{
    std::error_code ec;
    // A failure here is not checked. Opening the partial file then fails with its own message.
    fs::create_directories(packages, ec);
    const fs::path package = packages / fs::u8path(release.file_name);
    const fs::path partial = fs::path(package).concat(".partial");
    Log("debug", "downloading " + release.file_name + " to " + partial.u8string());
    if (!FetchVerified(source, partial, release, progress, error)) {
        // A failed or unverified download leaves no partial file behind.
        fs::remove(partial, ec);
        return false;
    }
    fs::remove(RecordPath(package), ec);
    // MOVEFILE_REPLACE_EXISTING lets a fresh download replace an earlier package of the same name.
    if (!MoveFileExW(partial.c_str(), package.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        error = "cannot rename " + partial.u8string();
        fs::remove(partial, ec);
        return false;
    }
    std::ofstream record(RecordPath(package), std::ios::binary);
    record << ReleaseToJson(release);
    record.close();
    // Stream errors stick, so one check after close catches a failed open, write or close.
    if (!record) {
        error = "cannot write the release record of " + package.u8string();
        fs::remove(package, ec);
        fs::remove(RecordPath(package), ec);
        return false;
    }
    return true;
}

// Scans release records rather than packages. Keeps the newest one above current whose package
// still has the recorded size and digest. Records that cannot be read or parsed are logged and
// skipped.
std::optional<Release> FindPendingPackage(const fs::path& packages, const SemVer& current)
{
    std::optional<Release> newest;
    std::error_code ec;
    // A missing or unreadable folder sets ec and ends the loop, so the result is empty.
    for (fs::directory_iterator it(packages, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().u8string();
        // std::min keeps short names from underflowing. "a.json" has 6 characters and the suffix
        // has 13, so suffix is 0, the whole name is compared, and the match fails.
        const size_t suffix = name.size() - std::min(name.size(), sizeof kRecordSuffix - 1);
        if (name.compare(suffix, std::string::npos, kRecordSuffix) != 0)
            continue;
        std::string error;
        const std::optional<std::string> text = ReadSmallFile(it->path(), error);
        std::optional<Release> release = text ? ParseRelease(*text, error) : std::nullopt;
        if (!release) {
            Log("warn", "ignoring " + it->path().u8string() + ": " + error);
            continue;
        }
        Log("trace", "found downloaded release " + release->version_text);
        const SemVer& floor = newest ? newest->version : current;
        // Versions that cannot win are skipped before MatchesRecord, so only real candidates are
        // hashed.
        if (CompareSemVer(release->version, floor) <= 0)
            continue;
        if (!MatchesRecord(packages / fs::u8path(release->file_name), *release)) {
            Log("warn", "ignoring " + release->file_name + ": it no longer matches its release record");
            continue;
        }
        newest = std::move(release);
    }
    return newest;
}

}
