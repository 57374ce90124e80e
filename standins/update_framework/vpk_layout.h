// The install layout (see README.md): root\Update.exe, root\packages\, root\current\ with the app and its manifest.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "vpk_semver.h"

namespace vpk {

inline constexpr wchar_t kAppFolderName[] = L"current";
inline constexpr wchar_t kPackagesFolderName[] = L"packages";
inline constexpr wchar_t kUpdaterName[] = L"Update.exe";
inline constexpr wchar_t kManifestName[] = L"vpk-manifest.json";

struct AppManifest {
    std::string id;
    std::string version_text;
    SemVer version;
    std::string exe; // the application's main executable, a file name inside the app folder
};

struct InstallLayout {
    std::filesystem::path root;
    std::filesystem::path app_folder;
    std::filesystem::path packages;
    std::filesystem::path updater;
    AppManifest manifest;
};

std::optional<AppManifest> ReadManifest(const std::filesystem::path& app_folder, std::string& error);
// The install that holds the given executable, when it is laid out as an installed app.
std::optional<InstallLayout> LocateInstall(const std::filesystem::path& exe_path, std::string& error);
// A plain file name: no folder part, no "..", nothing Windows would read as a device or stream.
bool IsPlainFileName(const std::string& name);

}
