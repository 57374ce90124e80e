// Finds the install layout around an executable and reads the app manifest.
#include "vpk_layout.h"

#include "vpk_json.h"

namespace vpk {

namespace fs = std::filesystem;

std::optional<AppManifest> ReadManifest(const fs::path& app_folder, std::string& error)
{
    const std::optional<nlohmann::json> document = ReadJsonFile(app_folder / kManifestName, error);
    if (!document)
        return std::nullopt;
    const nlohmann::json& json = *document;
    // Yields an empty string for a field that is missing or not a string, so the single check
    // below catches both cases.
    const auto text_field = [&](const char* name) {
        return json.is_object() && json.contains(name) && json[name].is_string() ? json[name].get<std::string>()
                                                                                  : std::string();
    };
    AppManifest manifest;
    manifest.id = text_field("id");
    manifest.version_text = text_field("version");
    manifest.exe = text_field("exe");
    const std::optional<SemVer> version = ParseSemVer(manifest.version_text);
    // exe must be a plain name inside the app folder, not a path.
    if (manifest.id.empty() || !version || !IsPlainFileName(manifest.exe)) {
        error = "manifest in " + app_folder.u8string() + " needs an id, a semantic version and an exe name";
        return std::nullopt;
    }
    manifest.version = *version;
    return manifest;
}

// Derives every path from the executable's location before checking anything. Example:
// C:\Apps\X\current\app.exe gives root C:\Apps\X, packages C:\Apps\X\packages and updater
// C:\Apps\X\Update.exe. The checks then run in order: folder name, manifest, updater file.
std::optional<InstallLayout> LocateInstall(const fs::path& exe_path, std::string& error)
{
    InstallLayout layout;
    layout.app_folder = exe_path.parent_path();
    layout.root = layout.app_folder.parent_path();
    layout.packages = layout.root / kPackagesFolderName;
    layout.updater = layout.root / kUpdaterName;
    if (layout.app_folder.filename() != kAppFolderName) {
        error = exe_path.u8string() + " is not an installed app: it does not run from a \"current\" folder";
        return std::nullopt;
    }
    std::optional<AppManifest> manifest = ReadManifest(layout.app_folder, error);
    if (!manifest)
        return std::nullopt;
    std::error_code ec;
    // An error from this check counts the same as no updater.
    if (!fs::is_regular_file(layout.updater, ec)) {
        error = "the install has no updater at " + layout.updater.u8string();
        return std::nullopt;
    }
    layout.manifest = std::move(*manifest);
    return layout;
}

bool IsPlainFileName(const std::string& name)
{
    // Refuses folder separators, the drive and stream colon, and wildcard and quote characters, so
    // "a:b" and "sub\x" both fail.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:*?\"<>|") == std::string::npos;
}

}
