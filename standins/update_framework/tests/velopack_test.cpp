// The stand-in framework: versions, lifecycle launches, sources, checks and verified downloads.
#include <gtest/gtest.h>
#include <windows.h>

#include "install_fixture.h"
#include "installed_test.h"
#include "log_capture.h"
#include "loopback_http_server.h"
#include "test_process.h"
#include "velopack.h"
#include "vpk_semver.h"

namespace fs = std::filesystem;

namespace {

// Each launch of the test application gets 60 seconds.
constexpr DWORD kLaunchTimeoutMs = 60000;

// A journal file that the test application writes while UPDATE_TEST_JOURNAL names it.
class Journal {
public:
    // The variable is process-wide and inherited by children, so only one Journal should exist at
    // a time.
    explicit Journal(const fs::path& file) : m_file(file)
    {
        SetEnvironmentVariableW(L"UPDATE_TEST_JOURNAL", m_file.c_str());
    }
    ~Journal() { SetEnvironmentVariableW(L"UPDATE_TEST_JOURNAL", nullptr); }
    std::string Text() const { return ReadTextFile(m_file); }

private:
    fs::path m_file;
};

// The program's exit code; a program that cannot run or does not end fails the test.
DWORD RunAndWait(const fs::path& exe, const std::vector<std::wstring>& arguments)
{
    // Starts at -1 so that a launch which fails cannot be mistaken for exit code 0.
    DWORD code = static_cast<DWORD>(-1);
    // EXPECT and not ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_TRUE(RunToExit(exe, arguments, exe.parent_path(), kLaunchTimeoutMs, code));
    return code;
}

// An aggregate, so Manager{source} sets only the source. At scope end only the source is released.
struct Manager {
    vpkc_update_source_t* source = nullptr;
    vpkc_update_manager_t* manager = nullptr;
    ~Manager() { vpkc_free_source(source); }
};

// The manager of this install copy over a folder or HTTP source; the framework never frees managers.
void CreateManager(Manager& made, vpkc_update_source_t* source)
{
    // The source is stored before the assertion, so the destructor still sees it if the assertion
    // ends CreateManager early.
    made.source = source;
    ASSERT_NE(made.source, nullptr);
    ASSERT_TRUE(vpkc_new_update_manager_with_source(made.source, nullptr, nullptr, &made.manager));
}

// Checks, expecting 1.1.0, then downloads; returns the download's result.
bool CheckAndDownload(vpkc_update_manager_t* manager)
{
    vpkc_update_info_t* update = nullptr;
    const vpkc_update_check_t code = vpkc_check_for_updates(manager, &update);
    EXPECT_EQ(code, UPDATE_AVAILABLE);
    // When the check finds nothing, the failed expectation is already recorded and no download is
    // tried.
    if (update == nullptr)
        return false;
    EXPECT_STREQ(update->target_full_release.version, "1.1.0");
    EXPECT_STREQ(update->target_full_release.package_id, "KelmTests");
    // The update info is freed after the download, which still needs it.
    const bool downloaded = vpkc_download_updates(manager, update, nullptr, nullptr);
    vpkc_free_update_info(update);
    return downloaded;
}

}

TEST(SemVer, ParsesAndOrdersLikeSemanticVersioning)
{
    // Rejected: empty input, too few or too many parts, a leading zero, a non-numeric part, an
    // empty pre-release or an empty identifier in it, and a "v" prefix.
    for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.x.0", "1.0.0-", "1.0.0-a..b", "v1.0.0"})
        EXPECT_FALSE(vpk::ParseSemVer(bad)) << bad;
    // Each version ranks above the one before it.
    const char* ascending[] = {"0.9.9",        "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta.2",
                               "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0",         "1.0.1",            "1.2.0",
                               "1.10.0",       "2.0.0"};
    // Each neighbouring pair is compared in both directions. Among the checks: "alpha.1" <
    // "alpha.beta", "beta.2" < "beta.11", "1.2.0" < "1.10.0", and a pre-release below its release.
    for (size_t i = 1; i < std::size(ascending); ++i) {
        const auto lower = vpk::ParseSemVer(ascending[i - 1]), higher = vpk::ParseSemVer(ascending[i]);
        ASSERT_TRUE(lower && higher) << ascending[i];
        EXPECT_LT(vpk::CompareSemVer(*lower, *higher), 0) << ascending[i - 1] << " < " << ascending[i];
        EXPECT_GT(vpk::CompareSemVer(*higher, *lower), 0) << ascending[i] << " > " << ascending[i - 1];
    }
    // Build metadata after "+" does not affect ordering.
    EXPECT_EQ(vpk::CompareSemVer(*vpk::ParseSemVer("1.2.3+build.7"), *vpk::ParseSemVer("1.2.3")), 0);
}

TEST(AppRun, LifecycleArgumentsRunTheirHookAndEndTheLaunch)
{
    const TempFolder folder("vpk-lifecycle");
    const fs::path app = TestBinFolder() / L"update_test_app.exe";
    // An unknown --veloapp argument is an ordinary launch. Its "-" payload comes from the bin
    // folder, which has no payload.txt.
    const struct {
        const wchar_t* argument;
        std::string journal;
    } cases[] = {
        {L"--veloapp-install", "after-install 2.0.0\n"},
        {L"--veloapp-updated", "after-update 2.0.0\n"},
        {L"--veloapp-obsolete", "before-update 2.0.0\n"},
        {L"--veloapp-uninstall", "before-uninstall 2.0.0\n"},
        {L"--veloapp-other", "run - --veloapp-other 2.0.0\n"},
    };
    for (const auto& launch : cases) {
        // Each case uses its own file, so each text holds only that launch. The previous Journal
        // clears the variable before the next one sets it.
        const Journal journal(folder.Path() / (std::wstring(launch.argument) + L".txt"));
        EXPECT_EQ(RunAndWait(app, {launch.argument, L"2.0.0"}), 0u);
        EXPECT_EQ(journal.Text(), launch.journal);
    }
    const Journal no_version(folder.Path() / L"no-version.txt");
    EXPECT_EQ(RunAndWait(app, {L"--veloapp-install"}), 0u);
    // A lifecycle argument without a version logs an error and then runs as an ordinary launch.
    EXPECT_EQ(no_version.Text(), "error --veloapp-install needs a version; the launch goes on\nrun - --veloapp-install\n");
}

TEST(AppRun, WithVelopackDebugTheLaunchGoesOnAfterTheHook)
{
    const TempFolder folder("vpk-debug");
    const Journal journal(folder.Path() / L"journal.txt");
    // The child inherits this variable, which is unset right after the launch so later tests do
    // not see it.
    SetEnvironmentVariableW(L"VELOPACK_DEBUG", L"1");
    const DWORD code = RunAndWait(TestBinFolder() / L"update_test_app.exe", {L"--veloapp-install", L"2.0.0"});
    SetEnvironmentVariableW(L"VELOPACK_DEBUG", nullptr);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(journal.Text(), "after-install 2.0.0\nrun - --veloapp-install 2.0.0\n");
}

TEST(Sources, NeedAUsableLocation)
{
    // Clears earlier records, so the count below covers only these four calls: one record per
    // rejected source.
    StartLogCapture();
    EXPECT_EQ(vpkc_new_source_file(nullptr), nullptr);
    EXPECT_EQ(vpkc_new_source_http_url(nullptr), nullptr);
    // A folder that does not exist and a non-HTTP scheme are both refused.
    EXPECT_EQ(vpkc_new_source_file("C:\\no\\such\\folder"), nullptr);
    EXPECT_EQ(vpkc_new_source_http_url("ftp://127.0.0.1/feed"), nullptr);
    EXPECT_EQ(CapturedLog().size(), 4u);
    EXPECT_TRUE(CapturedLevel("error"));
}

TEST(Manager, IsMadeOnlyForAnInstalledApp)
{
    StartLogCapture();
    // The bin folder holds no installed app, so creating a manager fails and leaves manager null.
    Manager made{vpkc_new_source_file(TestBinFolder().u8string().c_str())};
    ASSERT_NE(made.source, nullptr);
    EXPECT_FALSE(vpkc_new_update_manager_with_source(made.source, nullptr, nullptr, &made.manager));
    EXPECT_EQ(made.manager, nullptr);
    EXPECT_TRUE(CapturedLevel("error"));
}

INSTALLED_TEST(FolderFeedFindsDownloadsAndVerifiesTheNewestRelease)
{
    const fs::path feed = InstallRoot() / L"feed";
    PublishUpdate(feed);
    Manager made;
    CreateManager(made, vpkc_new_source_file(feed.u8string().c_str()));
    vpkc_asset_t* pending = nullptr;
    // Before any download, nothing is pending.
    EXPECT_FALSE(vpkc_update_pending_restart(made.manager, &pending));
    ASSERT_TRUE(CheckAndDownload(made.manager));
    const fs::path package = InstallRoot() / L"packages" / L"KelmTests-1.1.0.zip";
    // The download is kept under the install's packages folder, byte for byte equal to the feed's
    // package.
    EXPECT_EQ(ReadTextFile(package), ReadTextFile(feed / L"KelmTests-1.1.0.zip"));
    ASSERT_TRUE(vpkc_update_pending_restart(made.manager, &pending));
    EXPECT_STREQ(pending->version, "1.1.0");
    // A package changed after its download is no longer offered.
    WriteTextFile(package, "tampered");
    EXPECT_FALSE(vpkc_update_pending_restart(made.manager, &pending));
}

INSTALLED_TEST(CheckResultsFollowTheFeed)
{
    const fs::path feed = InstallRoot() / L"feed";
    const fs::path package = PublishUpdate(feed);
    Manager made;
    CreateManager(made, vpkc_new_source_file(feed.u8string().c_str()));
    // Every row yields no update info. Only UPDATE_ERROR rows are expected to log an error.
    const struct {
        const char* name;
        std::string feed;
        vpkc_update_check_t code;
    } cases[] = {
        {"older and equal releases only", FeedJson({{"0.9.0", package}, {"1.0.0", package}}), NO_UPDATE_AVAILABLE},
        {"pre-release of the current version", FeedJson({{"1.0.0-rc.1", package}}), NO_UPDATE_AVAILABLE},
        {"empty feed", R"({"releases": []})", REMOTE_IS_EMPTY},
        {"corrupt JSON", R"({"releases": [)", UPDATE_ERROR},
        {"entry without hash", R"({"releases": [{"version": "2.0.0", "file": "a.zip", "size": 1}]})", UPDATE_ERROR},
        {"file name with a folder", R"({"releases": [{"version": "2.0.0", "file": "..\\a.zip", "size": 1, "sha256": ")" +
                                        std::string(64, '0') + R"("}]})",
         UPDATE_ERROR},
    };
    // One manager serves every row; each check reads the rewritten releases.json.
    for (const auto& check : cases) {
        WriteTextFile(feed / L"releases.json", check.feed);
        StartLogCapture();
        vpkc_update_info_t* update = nullptr;
        EXPECT_EQ(vpkc_check_for_updates(made.manager, &update), check.code) << check.name;
        EXPECT_EQ(update, nullptr) << check.name;
        EXPECT_EQ(CapturedLevel("error"), check.code == UPDATE_ERROR) << check.name;
    }
    fs::remove(feed / L"releases.json");
    vpkc_update_info_t* update = nullptr;
    EXPECT_EQ(vpkc_check_for_updates(made.manager, &update), UPDATE_ERROR) << "missing feed";
}

INSTALLED_TEST(BadDownloadsFailAndLeaveNoFile)
{
    const fs::path feed = InstallRoot() / L"feed";
    const fs::path package = PublishUpdate(feed);
    const std::string feed_text = ReadTextFile(feed / L"releases.json");
    Manager made;
    CreateManager(made, vpkc_new_source_file(feed.u8string().c_str()));
    const struct {
        const char* name;
        std::string package;
    } cases[] = {
        {"missing package", ""},
        {"wrong hash, same size", std::string(fs::file_size(package), 'x')},
        {"truncated", ReadTextFile(package).substr(1)},
        {"longer", ReadTextFile(package) + "x"},
    };
    for (const auto& download : cases) {
        // The feed's package is removed and, unless the case content is empty, written again with
        // that content.
        fs::remove(package);
        if (!download.package.empty())
            WriteTextFile(package, download.package);
        StartLogCapture();
        EXPECT_FALSE(CheckAndDownload(made.manager)) << download.name;
        EXPECT_TRUE(CapturedLevel("error")) << download.name;
        // A failed download leaves no file in packages and therefore no pending update.
        EXPECT_TRUE(fs::is_empty(InstallRoot() / L"packages")) << download.name;
        vpkc_asset_t* pending = nullptr;
        EXPECT_FALSE(vpkc_update_pending_restart(made.manager, &pending)) << download.name;
    }
}

INSTALLED_TEST(HttpFeedFindsAndDownloadsTheNewestRelease)
{
    const fs::path feed = InstallRoot() / L"feed";
    const fs::path package = PublishUpdate(feed);
    LoopbackHttpServer server;
    server.Serve("/updates/releases.json", ReadTextFile(feed / L"releases.json"));
    server.Serve("/updates/KelmTests-1.1.0.zip", ReadTextFile(package));
    Manager made;
    // The trailing slash makes the feed and package paths resolve under /updates/.
    CreateManager(made, vpkc_new_source_http_url((server.BaseUrl() + "/updates/").c_str()));
    ASSERT_TRUE(CheckAndDownload(made.manager));
    // One request shows the package was fetched once for the download.
    EXPECT_EQ(server.RequestCount("/updates/KelmTests-1.1.0.zip"), 1);
    vpkc_asset_t* pending = nullptr;
    ASSERT_TRUE(vpkc_update_pending_restart(made.manager, &pending));
    EXPECT_STREQ(pending->version, "1.1.0");

    Manager missing;
    // The server serves nothing under "/elsewhere", so the check fails.
    CreateManager(missing, vpkc_new_source_http_url((server.BaseUrl() + "/elsewhere").c_str()));
    StartLogCapture();
    vpkc_update_info_t* update = nullptr;
    EXPECT_EQ(vpkc_check_for_updates(missing.manager, &update), UPDATE_ERROR);
    EXPECT_TRUE(CapturedLevel("error"));
}
