// Install layouts, feeds and files for the update tests, built with the real framework's file names.
#include "install_fixture.h"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "vpk_layout.h"
#include "vpk_process.h"
#include "vpk_sha256.h"

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& name)
    : m_path(fs::temp_directory_path() / fs::u8path(name + "-" + std::to_string(GetCurrentProcessId())))
{
    // Removing the folder before creating it gives an empty folder even when an earlier process
    // with the same id left one behind; the process id in the name keeps test processes that run
    // at the same time apart.
    fs::remove_all(m_path);
    fs::create_directories(m_path);
}

TempFolder::~TempFolder()
{
    // The error_code overload keeps a failed removal, such as a file still held open, from
    // throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

fs::path TestBinFolder()
{
    return vpk::RunningExecutable().parent_path();
}

std::string ManifestJson(const std::string& id, const std::string& version, const std::string& exe)
{
    return nlohmann::json{{"id", id}, {"version", version}, {"exe", exe}}.dump();
}

void MakeInstall(const fs::path& root, const std::string& id, const std::string& version, const std::string& program)
{
    // The updater goes into root and the program, velopack.dll and manifest into the app folder,
    // all copied from the test binary folder; overwrite_existing lets the same root be filled
    // again.
    const fs::path app = root / vpk::kAppFolderName;
    fs::create_directories(app);
    const fs::path bin = TestBinFolder();
    fs::copy_file(bin / vpk::kUpdaterName, root / vpk::kUpdaterName, fs::copy_options::overwrite_existing);
    fs::copy_file(bin / fs::u8path(program), app / fs::u8path(program), fs::copy_options::overwrite_existing);
    fs::copy_file(bin / L"velopack.dll", app / L"velopack.dll", fs::copy_options::overwrite_existing);
    WriteTextFile(app / vpk::kManifestName, ManifestJson(id, version, program));
}

std::string FeedJson(const std::vector<FeedRelease>& releases)
{
    nlohmann::json list = nlohmann::json::array();
    for (const FeedRelease& release : releases) {
        // A package that cannot be hashed throws here rather than producing a feed entry without
        // sha256.
        const std::optional<std::string> sha256 = vpk::Sha256OfFile(release.package);
        if (!sha256)
            throw std::runtime_error("cannot hash " + release.package.u8string());
        // Only the package's file name goes into the entry, not its folder; size and hash are read
        // from the file as it is now.
        list.push_back({{"version", release.version},
                        {"file", release.package.filename().u8string()},
                        {"size", fs::file_size(release.package)},
                        {"sha256", *sha256}});
    }
    return nlohmann::json{{"releases", list}}.dump(2);
}

fs::path PublishUpdate(const fs::path& feed_folder)
{
    const fs::path package = feed_folder / L"KelmTests-1.1.0.zip";
    WriteZip(package, {{"payload.txt", "new content"}});
    // The same zip is listed three times, and the listing order is not version order: 0.9.0 comes
    // first, 1.1.0 is the highest and 1.0.1 comes last.
    WriteTextFile(feed_folder / L"releases.json", FeedJson({{"0.9.0", package}, {"1.1.0", package}, {"1.0.1", package}}));
    return package;
}

void WriteTextFile(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    // The temporary stream is flushed and closed at the end of the statement; a failed open writes
    // nothing and reports nothing.
    std::ofstream(file, std::ios::binary) << text;
}

std::string ReadTextFile(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    // Binary mode keeps line endings as stored; a missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}
