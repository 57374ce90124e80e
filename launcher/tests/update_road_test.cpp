// The road of an update with the real kelm.exe: the game updates itself through kelm's exports and the
// update framework's updater, with kelm's lifecycle launches moving the URL protocol to the new version.
#include "install_fixture.h"
#include "log_files.h"
#include "program_copy.h"
#include "registry_key.h"
#include "road_checks.h"
#include "url_protocol.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace {

const std::string kLogProduct = "update-road";

// Everything of kelm's folder but the update framework's manifest, which MakeInstall and the package bring.
std::vector<ZipMember> KelmFolder(const std::string& engineScript)
{
    const fs::path bin = TestBinFolder();
    return {{"kelm.exe", ReadTextFile(bin / L"kelm.exe")},
            {"velopack.dll", ReadTextFile(bin / L"velopack.dll")},
            {"UnityPlayer.dll", ReadTextFile(bin / L"UnityPlayer.dll")},
            {"kelm_Data/app.info", "Kelm Tests\n" + kLogProduct + "\n"},
            {"engine-script.txt", engineScript}};
}

bool WaitForFile(const fs::path& file)
{
    for (int i = 0; i < 600 && !fs::exists(file); ++i)
        Sleep(100);
    return fs::exists(file);
}

bool SchemeKeyHasValue(const wchar_t* valueName)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\kelm", 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    const UniqueRegistryKey key(opened);
    return RegQueryValueExW(key.get(), valueName, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

size_t CountLogsWith(const std::vector<std::string>& logs, const std::string& text)
{
    return std::count_if(logs.begin(), logs.end(), [&](const std::string& log) { return log.find(text) != std::string::npos; });
}

} // namespace

TEST(UpdateRoad, GameAppliesAnUpdateAndTheNewVersionStartsWithTheProtocolMoved)
{
    const TempFolder root("kelm-update-road");
    const fs::path install = root.Path() / L"install";
    const fs::path app = install / L"current";
    const fs::path feed = root.Path() / L"feed";
    const fs::path oldRecord = root.Path() / L"old-record.txt";
    const fs::path newRecord = root.Path() / L"new-record.txt";

    MakeInstall(install, "KelmGame", "1.0.0", "kelm.exe");
    for (const ZipMember& file : KelmFolder(EngineScript({"record " + oldRecord.u8string(), "update-source 2 " + feed.u8string(),
                                                    "check-update", "apply-update 1", "exit 0"})))
        WriteTextFile(app / fs::u8path(file.name), file.content);
    std::vector<ZipMember> version110 = KelmFolder(EngineScript({"record " + newRecord.u8string(), "exit 0"}));
    version110.push_back({"vpk-manifest.json", ManifestJson("KelmGame", "1.1.0", "kelm.exe")});
    fs::create_directories(feed);
    WriteZip(feed / L"KelmGame-1.1.0.zip", version110);
    WriteTextFile(feed / L"releases.json", FeedJson({{"1.1.0", feed / L"KelmGame-1.1.0.zip"}}));

    // As the installer left it, plus a value of our own that only a removal of the whole key takes away.
    RegisterUrlProtocol(L"kelm", L"C:\\Old\\kelm.exe");
    {
        HKEY opened = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\kelm", 0, KEY_WRITE, &opened), ERROR_SUCCESS);
        const UniqueRegistryKey key(opened);
        RegSetValueExW(key.get(), L"left-by-1.0.0", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
    }
    const std::wstring logFolder = LauncherLogsFolder(L"Kelm Tests", L"update-road");
    DeleteFilesIn(logFolder);

    EXPECT_EQ(RunToEnd((app / L"kelm.exe").wstring(), L""), 0u);
    const std::vector<std::string> oldSaw = ReadLines(oldRecord.wstring());
    EXPECT_EQ(RecordedValue(oldSaw, "update-source"), "1");
    EXPECT_EQ(RecordedValue(oldSaw, "check-update"), "1");

    ASSERT_TRUE(WaitForFile(newRecord)) << ReadTextFile(install / L"Update.log");
    EXPECT_EQ(RecordedValue(ReadLines(newRecord.wstring()), "args"), "");
    EXPECT_NE(ReadTextFile(app / L"vpk-manifest.json").find("1.1.0"), std::string::npos);

    // The obsolete launch removed the key with everything in it; the updated launch wrote it anew.
    EXPECT_FALSE(SchemeKeyHasValue(L"left-by-1.0.0"));
    EXPECT_TRUE(SchemeKeyHasValue(L"URL Protocol"));
    EXPECT_EQ(ProtocolCommand(L"kelm"), L"\"" + (app / L"kelm.exe").wstring() + L"\" \"%1\"");

    std::vector<std::string> logs;
    for (const std::wstring& file : FileNamesIn(logFolder))
        logs.push_back(ReadFileBytes(logFolder + L"\\" + file));
    EXPECT_EQ(CountLogsWith(logs, "--veloapp-obsolete 1.0.0"), 1u);
    EXPECT_EQ(CountLogsWith(logs, "--veloapp-updated 1.1.0"), 1u);
    EXPECT_EQ(CountLogsWith(logs, "vpk run end"), 2u) << "the game's own launches, old and new";
}
