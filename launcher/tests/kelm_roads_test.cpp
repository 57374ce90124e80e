// Launches of the real kelm.exe with the stand-in engine: what the engine gets, the log, lifecycle launches.
#include "log_files.h"
#include "program_copy.h"
#include "road_checks.h"
#include "text_encoding.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <regex>

TEST(NormalLaunch, EngineGetsTheEmptyArgumentTextAndNoHookIsInstalled)
{
    RecordingKelm kelm(L"normal-launch", 7);
    // The exit code must equal the 7 given to RecordingKelm.
    EXPECT_EQ(RunToEnd(kelm.copy.Program(), L""), 7u) << "the engine's result is the exit code";

    // With empty arguments, both recorded command lines are expected to be just the quoted program
    // path, as UTF-8.
    const std::string programLine = "\"" + WideToUtf8(kelm.copy.Program().c_str()) + "\"";
    const std::vector<std::string> record = kelm.Record();
    EXPECT_EQ(RecordedValue(record, "args"), "");
    EXPECT_EQ(RecordedValue(record, "instance"), "main module");
    EXPECT_EQ(RecordedValue(record, "previous instance"), "null");
    // The launch asks for no show mode, so the runtime hands wWinMain SW_SHOWDEFAULT.
    EXPECT_EQ(RecordedValue(record, "show mode"), std::to_string(SW_SHOWDEFAULT));
    EXPECT_EQ(RecordedValue(record, "GetCommandLineW"), programLine);
    EXPECT_EQ(RecordedValue(record, "GetCommandLineA"), programLine);
    EXPECT_EQ(RecordedValue(record, "kelm_win_ipc_IsEnabled"), "1");
    EXPECT_EQ(RecordedValue(record, "kelm_vpk_IsAvailable"), "1");
    // The lines must appear in this order but need not be adjacent; the pipe server is spawned
    // only after the update step has ended.
    EXPECT_TRUE(ContainsInOrder(kelm.OnlyLog(), {"\r\n==== session TS ====\r\n",
                                                 "[info][TS][common] " + programLine + "\r\n",
                                                 "[info][TS][velopack] vpk setup begin\r\n",
                                                 "[info][TS][velopack] vpk run end\r\n",
                                                 "[info][TS][winipc] Spawned pipe server\r\n"}))
        << kelm.OnlyLog();
}

// The engine's line split as Windows splits it (after a program name, which is split by other rules).
std::vector<std::string> SplitAsWindows(const std::string& arguments)
{
    int count = 0;
    // A dummy "kelm " program name goes first, so every part of the text is split by the argument
    // rules. Index 0 is skipped, and a failed split gives an empty vector.
    wchar_t** split = CommandLineToArgvW((L"kelm " + Utf8ToWide(arguments)).c_str(), &count);
    std::vector<std::string> result;
    for (int i = 1; split != nullptr && i < count; ++i)
        result.push_back(WideToUtf8(split[i]));
    LocalFree(split);
    return result;
}

TEST(UniqueLogs, EngineAndBothCommandLinesGetTheReworkedLineAndThePreviousLogIsKept)
{
    // The log path is one argument as Windows splits it, wherever its quotes stand.
    const struct {
        const wchar_t* path;
        const wchar_t* log; // the engine log the path names, in the copy's folder
    } cases[] = {
        {L"\"My Logs\\Player.log\"", L"My Logs\\Player.log"},
        {L"\"My Logs\"\\Player.log", L"My Logs\\Player.log"},
        {L"./\"My Logs\"/Player.log", L"My Logs\\Player.log"},
        {L"a\"b c\"", L"ab c"},
    };
    // Each case gets a fresh copy with an earlier log in place, so the check can show that the old
    // log moved to its "prev." name.
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        RecordingKelm kelm(L"unique-logs", 7);
        const std::wstring log = kelm.copy.Folder() + L"\\" + c.log;
        WriteFileBytes(log, "last run\n");

        EXPECT_EQ(RunToEnd(kelm.copy.Program(), L"-uniquelogs -logfile " + std::wstring(c.path) + L" -Open=KelmGame://Item/42"),
                  7u);

        // For ...\My Logs\Player.log the kept copy is ...\My Logs\prev.Player.log.
        const size_t nameAt = log.rfind(L'\\') + 1;
        EXPECT_EQ(ReadFileBytes(log.substr(0, nameAt) + L"prev." + log.substr(nameAt)), "last run\n");
        const std::vector<std::string> record = kelm.Record();
        const std::string engineLine = RecordedValue(record, "args");
        // The "-logfile" pair goes, path and all; the rest keeps its own case; no program path.
        const std::regex reworked(R"(-uniquelogs  -Open=KelmGame://Item/42 -logFile UniqueLogs/(\d{14})_)"
                                  R"(([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})_log\.txt -logId:\2 -launchUtc:\1)");
        // The double space marks where the removed pair stood. \2 requires -logId to equal the
        // GUID in the new file name, and \1 requires -launchUtc to equal its 14-digit stamp.
        EXPECT_TRUE(std::regex_match(engineLine, reworked)) << engineLine;
        const std::vector<std::string> split = SplitAsWindows(engineLine);
        // The six arguments are -uniquelogs, the -Open argument, -logFile, its path, -logId and
        // -launchUtc.
        ASSERT_EQ(split.size(), 6u) << engineLine;
        EXPECT_EQ(split[1], "-Open=KelmGame://Item/42");
        EXPECT_EQ(split[2], "-logFile");
        EXPECT_EQ(RecordedValue(record, "GetCommandLineW"), engineLine);
        EXPECT_EQ(RecordedValue(record, "GetCommandLineA"), engineLine);
        // The UniqueLogs folder named in the new path must exist as a directory in the copy's
        // folder.
        EXPECT_TRUE(GetFileAttributesW((kelm.copy.Folder() + L"\\UniqueLogs").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    }
}

TEST(UniqueLogs, EngineGetsTheGivenArgumentsWholeThenALogOfItsOwn)
{
    const struct {
        const wchar_t* arguments;
        std::vector<std::string> kept; // the engine's first arguments, as Windows splits its line
    } cases[] = {
        // What a batch file's "%~dp0" becomes: the escaped quote leaves the quotes open to the end.
        {L"-uniquelogs -savedir \"C:\\Saves\\\"", {"-uniquelogs", "-savedir", "C:\\Saves\""}},
        {L"-uniquelogs -savedir \"C:\\My Saves\\\\", {"-uniquelogs", "-savedir", "C:\\My Saves\\\\"}},
        // An engine that takes the argument after "-logfile" as its path would log to "-logFile".
        {L"-uniquelogs -x -logfile", {"-uniquelogs", "-x"}},
    };
    // The launcher's own log path: a 14-digit stamp, a lowercase GUID and _log.txt under
    // UniqueLogs.
    const std::regex ownLog(R"(UniqueLogs/\d{14}_[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}_log\.txt)");
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.arguments));
        RecordingKelm kelm(L"unique-logs-whole", 7);
        EXPECT_EQ(RunToEnd(kelm.copy.Program(), c.arguments), 7u);

        const std::vector<std::string> record = kelm.Record();
        const std::string engineLine = RecordedValue(record, "args");
        EXPECT_EQ(RecordedValue(record, "GetCommandLineW"), engineLine);
        const std::vector<std::string> split = SplitAsWindows(engineLine);
        // The launcher appends four arguments: -logFile, its path, -logId and -launchUtc. The
        // first case keeps 3, so its line splits into 7.
        ASSERT_EQ(split.size(), c.kept.size() + 4) << engineLine;
        EXPECT_EQ(std::vector<std::string>(split.begin(), split.begin() + c.kept.size()), c.kept) << engineLine;
        // In the third case the bare trailing -logfile is dropped, so the launcher's -logFile
        // follows -x directly.
        EXPECT_EQ(split[c.kept.size()], "-logFile") << engineLine;
        EXPECT_TRUE(std::regex_match(split[c.kept.size() + 1], ownLog)) << engineLine;
    }
}

// Only an argument that is exactly -no-single-instance counts. A quoted copy after a URL still
// splits into an argument of its own, while text inside one quoted argument does not.
TEST(SingleInstanceSwitch, IsACaseSensitiveArgumentOfItsOwn)
{
    const struct {
        const wchar_t* arguments;
        bool pipeOff;
    } cases[] = {
        {L"-no-single-instance", true},
        {L"kelm://open \"-no-single-instance\"", true},
        {L"--no-single-instance", false},
        {L"kelm://open/-no-single-instance", false},
        {L"\"kelm://open -no-single-instance\"", false},
        {L"-NO-SINGLE-INSTANCE", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.arguments));
        RecordingKelm kelm(L"single-instance-switch", 7);
        EXPECT_EQ(RunToEnd(kelm.copy.Program(), c.arguments), 7u);
        // The recorded 0 means the pipe was switched off.
        EXPECT_EQ(RecordedValue(kelm.Record(), "kelm_win_ipc_IsEnabled"), c.pipeOff ? "0" : "1");
        const std::string log = kelm.OnlyLog();
        // Each case must log exactly one of the two lines, matching whether the pipe is off.
        EXPECT_EQ(log.find("[info][TS][winipc] single inspace mode disabled\r\n") != std::string::npos, c.pipeOff) << log;
        EXPECT_EQ(log.find("[info][TS][winipc] Spawned pipe server\r\n") != std::string::npos, !c.pipeOff) << log;
    }
}

TEST(LifecycleLaunch, InstallRegistersTheProtocolAndUninstallRemovesItBothEndingBeforeThePipe)
{
    RecordingKelm kelm(L"lifecycle-launch", 7);
    const std::wstring quotedProgram = L"\"" + kelm.copy.Program() + L"\"";

    // Exit code 0 rather than 7: the install launch ends before the engine runs.
    EXPECT_EQ(RunToEnd(kelm.copy.Program(), L"--veloapp-install 1.0.0"), 0u);
    // The registered command is the quoted program path followed by a quoted "%1".
    EXPECT_EQ(ProtocolCommand(L"kelm"), quotedProgram + L" \"%1\"");
    std::string log = kelm.OnlyLog();
    EXPECT_TRUE(ContainsInOrder(log, {"--veloapp-install 1.0.0\r\n", "[info][TS][velopack] vpk setup begin\r\n"})) << log;
    EXPECT_EQ(log.find("vpk run end"), std::string::npos) << log;
    EXPECT_EQ(log.find("[winipc]"), std::string::npos) << "no pipe exists: " << log;
    EXPECT_TRUE(kelm.Record().empty()) << "the engine ran";

    // The install launch's log is cleared, so the checks below read the uninstall launch's log
    // alone.
    DeleteFilesIn(kelm.copy.LogFolder());
    EXPECT_EQ(RunToEnd(kelm.copy.Program(), L"--veloapp-uninstall 1.0.0"), 0u);
    // Once uninstall has removed the protocol, the check expects "(no key)".
    EXPECT_EQ(ProtocolCommand(L"kelm"), L"(no key)");
    log = kelm.OnlyLog();
    EXPECT_EQ(log.find("vpk run end"), std::string::npos) << log;
    EXPECT_TRUE(kelm.Record().empty()) << "the engine ran";
}

TEST(LifecycleLaunch, UnderVelopackDebugRunsTheHookAndGoesOnToTheEngine)
{
    RecordingKelm kelm(L"lifecycle-debug", 7);
    // The variable stays set until the test ends, so the launch below runs with it.
    const ScopedEnvironment debug(L"VELOPACK_DEBUG", L"1");

    // Exit code 7 here: with VELOPACK_DEBUG set, the launch goes on to the engine after the
    // install hook.
    EXPECT_EQ(RunToEnd(kelm.copy.Program(), L"--veloapp-install 1.0.0"), 7u);
    EXPECT_EQ(ProtocolCommand(L"kelm"), L"\"" + kelm.copy.Program() + L"\" \"%1\"");
    EXPECT_TRUE(ContainsInOrder(kelm.OnlyLog(), {"[info][TS][velopack] vpk run end\r\n",
                                                 "[info][TS][winipc] Spawned pipe server\r\n"}))
        << kelm.OnlyLog();
    EXPECT_EQ(RecordedValue(kelm.Record(), "args"), "--veloapp-install 1.0.0");
    // No uninstall launch runs in this test, so the protocol registration the install hook made is
    // deleted here.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\kelm");
}
