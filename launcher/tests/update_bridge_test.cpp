// The update exports over the stand-in framework with real install folders, files and loopback HTTP.
#include "launcher_log.h"
#include "log_files.h"
#include "update_bridge.h"

#include "install_fixture.h"
#include "installed_test.h"
#include "loopback_http_server.h"

#include <gtest/gtest.h>
#include <velopack.h>
#include <windows.h>

#include <thread>

namespace fs = std::filesystem;

namespace {

// Must match the company name written as the first line of app.info in the log test, since
// LauncherLogsFolder looks the log folder up by this name.
const std::wstring kLogCompany = L"Kelm Update Bridge Tests";

int InitializeFolder(const fs::path& folder)
{
    // Kind 2 is the folder source; the path goes over as UTF-8.
    return kelm_vpk_InitializeUpdateSource(2, folder.u8string().c_str());
}

int InitializeWeb(const std::string& url)
{
    // Kind 1 is the web source, taking a URL.
    return kelm_vpk_InitializeUpdateSource(1, url.c_str());
}

// PublishUpdate's feed in the install root, also served over loopback HTTP under /updates.
struct WebFeed {
    WebFeed()
    {
        // The feed is published on disk first, and then every file in it is served, so the folder
        // and the HTTP feed hold the same releases.
        PublishUpdate(folder);
        for (const auto& file : fs::directory_iterator(folder))
            server.Serve("/updates/" + file.path().filename().u8string(), ReadTextFile(file.path()));
    }
    std::string Url() const { return server.BaseUrl() + "/updates"; }
    // Counting requests per file lets tests prove whether the source was contacted at all, or how
    // often.
    int Requests(const std::string& file) const { return server.RequestCount("/updates/" + file); }

    const fs::path folder = InstallRoot() / L"feed";
    LoopbackHttpServer server;
};

// Update.log appears as soon as the updater runs at all.
bool UpdaterRan()
{
    // The one-second wait gives a started updater time to create its log, so a false result means
    // something only after this pause.
    Sleep(1000);
    return fs::exists(InstallRoot() / L"Update.log");
}

} // namespace

// The last case uses the test bin folder, which exists but is not an install, so only the install
// check can refuse it.
TEST(UpdateBridge, RefusesUnknownKindsMissingLocationsAndAppsThatAreNotInstalled)
{
    const std::string bin = TestBinFolder().u8string();
    const struct {
        const char* name;
        int kind;
        const char* location;
    } cases[] = {
        {"kind 0", 0, bin.c_str()},
        {"kind 3", 3, bin.c_str()},
        {"web feed without location", 1, nullptr},
        {"folder without location", 2, nullptr},
        {"folder that does not exist", 2, "C:\\no\\such\\feed"},
        {"not an installed app", 2, bin.c_str()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kelm_vpk_InitializeUpdateSource(c.kind, c.location), 0) << c.name;
        EXPECT_EQ(g_VpkManager, nullptr) << c.name;
    }
    // With every initialisation refused there is no manager, so the check reports 0 instead of
    // failing.
    EXPECT_EQ(kelm_vpk_CheckAndDownloadUpdate(), 0);
}

// A debug flag admits only the exact level "debug" and a trace flag only "trace". Any other level
// is always written, including case variants and the empty string. For example, debug=true with
// "trace" is dropped.
TEST(VelopackLogCallback, EachOptionAdmitsTheLevelOfItsName)
{
    const std::wstring appInfo = TestBinFolder().wstring() + L"\\launcher_update_bridge_tests_Data\\app.info";
    // app.info in the Data folder supplies the company and product names that decide where the
    // launcher log goes.
    WriteFileBytes(appInfo, "Kelm Update Bridge Tests\nkelm\n");
    const std::wstring folder = LauncherLogsFolder(kLogCompany, L"kelm");
    // Clearing the folder first makes the single-file assertion below hold across reruns.
    DeleteFilesIn(folder);
    OpenLauncherLog();
    const struct {
        bool debug, trace;
        const char* level;
        bool written;
    } cases[] = {
        {false, false, "debug", false}, {false, false, "trace", false}, {false, false, "info", true},
        {false, false, "error", true},  {false, false, "warn", true},   {false, false, "Debug", true},
        {false, false, "TRACE", true},  {false, false, "debug2", true}, {false, false, "", true},
        {true, false, "debug", true},   {true, false, "trace", false},  {false, true, "debug", false},
        {false, true, "trace", true},   {true, true, "debug", true},    {true, true, "trace", true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        g_VpkLogDebug = cases[i].debug;
        g_VpkLogTrace = cases[i].trace;
        VelopackLogCallback(nullptr, cases[i].level, ("record " + std::to_string(i)).c_str());
    }
    // Resetting the globals keeps later tests from inheriting verbose logging.
    g_VpkLogDebug = g_VpkLogTrace = false;
    const std::vector<std::wstring> logs = FileNamesIn(folder);
    ASSERT_EQ(logs.size(), 1u);
    // Timestamps are masked to TS so each expected line can be matched exactly.
    const std::string log = MaskTimestamps(ReadFileBytes(folder + L"\\" + logs[0]));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string line = "[" + std::string(cases[i].level) + "][TS][velopack] record " + std::to_string(i) + "\r\n";
        EXPECT_EQ(log.find(line) != std::string::npos, cases[i].written) << line;
    }
    DeleteLauncherLog();
    DeleteFileW(appInfo.c_str());
}

// Inside an install every location below is usable, so only the kind can refuse it.
INSTALLED_TEST(UnknownKindsCreateNothingForUsableLocations)
{
    const WebFeed feed;
    const std::string folder = feed.folder.u8string();
    // Every kind other than 1 and 2 must be refused for both a valid folder and a valid URL.
    for (int kind : {0, 3, -1, 258}) {
        for (const std::string& location : {folder, feed.Url()}) {
            EXPECT_EQ(kelm_vpk_InitializeUpdateSource(kind, location.c_str()), 0) << kind << " " << location;
            EXPECT_EQ(g_VpkManager, nullptr) << kind << " " << location;
        }
    }
    // These prove the same locations succeed with the right kind, so the refusals above came from
    // the kind alone.
    EXPECT_EQ(InitializeFolder(feed.folder), 1);
    EXPECT_EQ(InitializeWeb(feed.Url()), 1);
}

INSTALLED_TEST(FolderSourceFindsDownloadsAndKeepsTheUpdate)
{
    const fs::path feed = InstallRoot() / L"feed";
    PublishUpdate(feed);
    ASSERT_EQ(InitializeFolder(feed), 1);
    EXPECT_EQ(g_VpkPendingAsset, nullptr);
    ASSERT_EQ(kelm_vpk_CheckAndDownloadUpdate(), 1);
    ASSERT_NE(g_VpkPendingAsset, nullptr);
    EXPECT_STREQ(g_VpkPendingAsset->version, "1.1.0");
    EXPECT_TRUE(fs::exists(InstallRoot() / L"packages" / L"KelmTests-1.1.0.zip"));
    // Later calls return at once, also after a new initialisation: the feed is gone by now.
    fs::remove_all(feed);
    EXPECT_EQ(kelm_vpk_CheckAndDownloadUpdate(), 1);
    // The install root is not a feed, yet the check still succeeds, because the pending update
    // found earlier is kept across initialisations.
    ASSERT_EQ(InitializeFolder(InstallRoot()), 1);
    EXPECT_EQ(kelm_vpk_CheckAndDownloadUpdate(), 1);
}

INSTALLED_TEST(SecondInitialisationSwitchesToTheWebFeed)
{
    const fs::path empty_feed = InstallRoot() / L"empty";
    WriteTextFile(empty_feed / L"releases.json", R"({"releases": []})");
    ASSERT_EQ(InitializeFolder(empty_feed), 1);
    vpkc_update_manager_t* const first = g_VpkManager;
    // An empty release list means no update, so nothing becomes pending.
    EXPECT_EQ(kelm_vpk_CheckAndDownloadUpdate(), 0);
    kelm_vpk_ApplyPendingUpdate(1);
    EXPECT_FALSE(UpdaterRan()) << "apply without a pending update started the updater";

    const WebFeed feed;
    ASSERT_EQ(InitializeWeb(feed.Url()), 1);
    // A second initialisation replaces the manager instead of reusing the folder one.
    EXPECT_NE(g_VpkManager, first);
    ASSERT_EQ(kelm_vpk_CheckAndDownloadUpdate(), 1);
    // Exactly one fetch of the index and one of the package show that the check and the download
    // each ran once.
    EXPECT_EQ(feed.Requests("releases.json"), 1);
    EXPECT_EQ(feed.Requests("KelmTests-1.1.0.zip"), 1);
    EXPECT_STREQ(g_VpkPendingAsset->version, "1.1.0");
}

INSTALLED_TEST(DownloadedUpdateIsPickedUpWithoutContactingTheSource)
{
    const WebFeed feed;
    {
        // An earlier run of the game downloaded the update and quit without applying it.
        vpkc_update_source_t* source = vpkc_new_source_file(feed.folder.u8string().c_str());
        vpkc_update_manager_t* manager = nullptr;
        ASSERT_TRUE(vpkc_new_update_manager_with_source(source, nullptr, nullptr, &manager));
        vpkc_update_info_t* update = nullptr;
        ASSERT_EQ(vpkc_check_for_updates(manager, &update), UPDATE_AVAILABLE);
        ASSERT_TRUE(vpkc_download_updates(manager, update, nullptr, nullptr));
        vpkc_free_update_info(update);
        vpkc_free_source(source);
    }
    ASSERT_EQ(InitializeWeb(feed.Url()), 1);
    ASSERT_NE(g_VpkPendingAsset, nullptr);
    EXPECT_EQ(kelm_vpk_CheckAndDownloadUpdate(), 1);
    // The pending update is found while initialising, so the check never asks the web feed for
    // releases.json.
    EXPECT_EQ(feed.Requests("releases.json"), 0);
}

INSTALLED_TEST(AbortEndsTheProcessWithZeroWhileADownloadBlocks)
{
    WebFeed feed;
    // Stalling the package keeps the download blocked, so the abort has to happen mid-transfer.
    feed.server.Stall("/updates/KelmTests-1.1.0.zip");
    ASSERT_EQ(InitializeWeb(feed.Url()), 1);
    std::thread download([] { kelm_vpk_CheckAndDownloadUpdate(); });
    // The thread is detached because the abort is expected to end the process before it could be
    // joined.
    download.detach();
    // This polls for up to 300 × 100 ms = 30 s until the stalled request arrives.
    for (int i = 0; i < 300 && feed.Requests("KelmTests-1.1.0.zip") == 0; ++i)
        Sleep(100);
    ASSERT_EQ(feed.Requests("KelmTests-1.1.0.zip"), 1) << "the download never started";
    kelm_vpk_AbortDownload();
    // Reaching this line means the abort returned instead of ending the process.
    FAIL() << "kelm_vpk_AbortDownload returned";
}
