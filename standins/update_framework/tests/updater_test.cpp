// The updater end to end: the test application checks, downloads and applies an update of itself.
#include <gtest/gtest.h>
#include <windows.h>

#include "install_fixture.h"
#include "test_process.h"

namespace fs = std::filesystem;

namespace {

constexpr wchar_t kApp[] = L"update_test_app.exe";
// Each run of the application and each wait for the programs of the install gets 60 seconds.
constexpr DWORD kRunTimeoutMs = 60000;

// Version 1.0.0 of the test application installed, 1.1.0 published in a folder feed.
class UpdaterEndToEnd : public testing::Test {
protected:
    // Child processes inherit the environment, so the variable lets the application and every copy
    // it starts write to the same journal. Version 1.0.0 is installed under Install().
    UpdaterEndToEnd() : m_root("vpk-updater"), m_journal(m_root.Path() / L"journal.txt")
    {
        SetEnvironmentVariableW(L"UPDATE_TEST_JOURNAL", m_journal.c_str());
        MakeInstall(Install(), "TestApp", "1.0.0", "update_test_app.exe");
    }
    // Unset so that later tests do not inherit the journal path.
    ~UpdaterEndToEnd() override { SetEnvironmentVariableW(L"UPDATE_TEST_JOURNAL", nullptr); }

    fs::path Install() const { return m_root.Path() / L"install"; }
    fs::path Feed() const { return m_root.Path() / L"feed"; }

    // Each call overwrites the same package and releases.json, so the feed always lists one 1.1.0
    // release.
    void Publish(const std::vector<ZipMember>& members)
    {
        const fs::path package = Feed() / L"TestApp-1.1.0.zip";
        fs::create_directories(Feed());
        WriteZip(package, members);
        WriteTextFile(Feed() / L"releases.json", FeedJson({{"1.1.0", package}}));
    }

    // Carries the built application and velopack.dll unchanged, with a 1.1.0 manifest. payload.txt
    // makes the restarted copy journal "run 1.1.0", and the nested file checks that subfolders are
    // unpacked.
    std::vector<ZipMember> Version110() const
    {
        const fs::path bin = TestBinFolder();
        return {{"update_test_app.exe", ReadTextFile(bin / kApp)},
                {"velopack.dll", ReadTextFile(bin / L"velopack.dll")},
                {"vpk-manifest.json", ManifestJson("TestApp", "1.1.0", "update_test_app.exe")},
                {"data/payload.txt", "nested"},
                {"payload.txt", "1.1.0"}};
    }

    // Starts the installed application so that it updates itself, and waits until the updater and every
    // launch it made have ended.
    void UpdateFromFeed()
    {
        const fs::path app = Install() / L"current" / kApp;
        // Starts non-zero so that a code which was never read cannot pass as success.
        DWORD code = 1;
        ASSERT_TRUE(RunToExit(app, {L"--update-from", Feed().wstring()}, app.parent_path(), kRunTimeoutMs, code));
        // On failure the journal is printed, showing how far the application got.
        ASSERT_EQ(code, 0u) << m_journal.u8string() << ":\n" << ReadTextFile(m_journal);
        // The updater and the restarted copy keep running after the application exits, so every
        // program under Install() is awaited.
        ASSERT_TRUE(AwaitProgramsIn(Install(), kRunTimeoutMs));
    }

    TempFolder m_root;
    fs::path m_journal;
};

}

TEST_F(UpdaterEndToEnd, AppliesTheUpdateRunsBothHooksAndRestartsTheNewVersion)
{
    Publish(Version110());
    ASSERT_NO_FATAL_FAILURE(UpdateFromFeed());
    // The expected order is: the first launch, the hand-over, the old version's obsolete hook, the
    // new version's updated hook, and finally the restarted copy.
    const std::string expected = "run - --update-from " + Feed().u8string() +
                                 "\napply-started 1.1.0\nbefore-update 1.0.0\nafter-update 1.1.0\nrun 1.1.0\n";
    EXPECT_EQ(ReadTextFile(m_journal), expected);
    const fs::path app = Install() / L"current";
    EXPECT_EQ(ReadTextFile(app / L"data" / L"payload.txt"), "nested");
    EXPECT_NE(ReadTextFile(app / L"vpk-manifest.json").find("1.1.0"), std::string::npos);
    // Both the staging folder and the set-aside old folder are removed after a successful swap.
    EXPECT_FALSE(fs::exists(Install() / L"current.new"));
    EXPECT_FALSE(fs::exists(Install() / L"current.old"));
}

TEST_F(UpdaterEndToEnd, AFailedApplyLeavesTheOldVersion)
{
    // Each package is rejected for a different reason: it has no manifest, its manifest is for
    // another app id, or an entry points outside the extraction folder.
    const struct {
        const char* name;
        std::vector<ZipMember> package;
    } cases[] = {
        {"no manifest", {{"update_test_app.exe", "x"}}},
        {"another app", {{"vpk-manifest.json", ManifestJson("OtherApp", "1.1.0", "update_test_app.exe")},
                         {"update_test_app.exe", "x"}}},
        {"entry outside the folder", {{"../escape.txt", "x"}}},
    };
    for (const auto& failure : cases) {
        SCOPED_TRACE(failure.name);
        // Update.log is opened for appending, so it is deleted to make the search below see only
        // this case's lines.
        fs::remove_all(Install() / L"packages");
        fs::remove(Install() / L"Update.log");
        Publish(failure.package);
        ASSERT_NO_FATAL_FAILURE(UpdateFromFeed());
        // Apply logs "unusable package" whenever it rejects the unpacked package.
        EXPECT_NE(ReadTextFile(Install() / L"Update.log").find("unusable package"), std::string::npos)
            << ReadTextFile(Install() / L"Update.log");
        EXPECT_NE(ReadTextFile(Install() / L"current" / L"vpk-manifest.json").find("1.0.0"), std::string::npos);
        EXPECT_TRUE(fs::exists(Install() / L"current" / kApp));
        EXPECT_FALSE(fs::exists(Install() / L"current.new"));
        // "../escape.txt" unpacked into current.new would land directly in Install().
        EXPECT_FALSE(fs::exists(Install() / L"escape.txt"));
    }
    // The obsolete hook runs only after a package is accepted, so no case journals before-update.
    EXPECT_EQ(ReadTextFile(m_journal).find("before-update"), std::string::npos) << ReadTextFile(m_journal);
}
