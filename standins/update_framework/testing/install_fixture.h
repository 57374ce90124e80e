// Builds install layouts, packages and release feeds on disk for the update tests.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "zip_writer.h"

// A fresh folder under the temporary folder, removed again with its content.
class TempFolder {
public:
    explicit TempFolder(const std::string& name);
    ~TempFolder();
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The folder of the running test program, where the build puts every program and DLL.
std::filesystem::path TestBinFolder();
std::string ManifestJson(const std::string& id, const std::string& version, const std::string& exe);
// root\Update.exe and root\current\ with a copy of the build's program and velopack.dll and the manifest.
void MakeInstall(const std::filesystem::path& root, const std::string& id, const std::string& version,
                 const std::string& program);

struct FeedRelease {
    std::string version;
    std::filesystem::path package;
};
// The text of a releases.json that lists these packages, with sizes and hashes taken from the files.
std::string FeedJson(const std::vector<FeedRelease>& releases);
// KelmTests-1.1.0.zip in feed_folder and a releases.json that lists it as 0.9.0, 1.1.0 and 1.0.1.
std::filesystem::path PublishUpdate(const std::filesystem::path& feed_folder);
void WriteTextFile(const std::filesystem::path& file, const std::string& text);
std::string ReadTextFile(const std::filesystem::path& file);
