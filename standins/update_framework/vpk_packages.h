// The packages folder: verified downloads, each with its release record beside it.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "vpk_feed.h"
#include "vpk_source.h"

namespace vpk {

using ProgressFn = std::function<void(size_t percent)>;

// Fetches the release's package into the folder and keeps it only when its size and SHA-256 match.
bool DownloadPackage(const vpkc_update_source_t& source, const std::filesystem::path& packages,
                     const Release& release, const ProgressFn& progress, std::string& error);
// The newest package in the folder that is above current and still matches its release record.
std::optional<Release> FindPendingPackage(const std::filesystem::path& packages, const SemVer& current);

}
