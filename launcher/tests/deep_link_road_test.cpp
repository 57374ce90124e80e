// The road of a deep link: a second kelm.exe forwards its first argument to the running one and ends.
#include "deep_link_staging.h"
#include "log_files.h"
#include "owned_handles.h"
#include "program_copy.h"
#include "road_checks.h"
#include "text_encoding.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

TEST(DeepLinkRoad, SecondLaunchForwardsItsFirstArgumentToTheRunningCopyAndEnds)
{
    const struct {
        const wchar_t* arguments;
        std::string message;
        bool logKept;
    } cases[] = {
        {L"\"kelm://open/item?id=42&Mode=Fast\"", "kelm://open/item?id=42&Mode=Fast", false},
        {L"", "", false},
        {L"-keep-deeplink-launch-log", "-keep-deeplink-launch-log", true},
        {L"\"kelm://open/x y\" -keep-deeplink-launch-log", "kelm://open/x y", true},
        // Option words inside the link are the link's text, not options.
        {L"\"kelm://open/x?-no-single-instance\"", "kelm://open/x?-no-single-instance", false},
        {L"\"kelm://open/x?-keep-deeplink-launch-log\"", "kelm://open/x?-keep-deeplink-launch-log", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.arguments));
        RecordingKelm running(L"deep-link-running", 3, {"deeplinks 1"});
        RecordingKelm second(L"deep-link-second", 3);
        StagedLaunches launches = LaunchRunningCopyThenSecond(running.copy, L"", second.copy, c.arguments);
        EXPECT_TRUE(launches.staged) << launches.failure;

        EXPECT_EQ(launches.second.Wait(), 0u);
        EXPECT_EQ(launches.running.Wait(), 3u);
        EXPECT_TRUE(second.Record().empty()) << "the second launch ran its engine";
        const std::vector<std::string> record = running.Record();
        EXPECT_EQ(RecordedValue(record, "kelm_win_ipc_IsEnabled"), "1");
        EXPECT_EQ(RecordedValue(record, "deeplink " + std::to_string(c.message.size())), c.message);

        const std::vector<std::string> logs = second.copy.LogTexts();
        ASSERT_EQ(logs.size(), c.logKept ? 1u : 0u);
        if (c.logKept) {
            EXPECT_TRUE(ContainsInOrder(logs[0], {kPipeRefusedLine, "[info][TS][winipc] trying pipe send\r\n",
                                                  "[info][TS][winipc] pipe send rc=1 written=" +
                                                      std::to_string(2 * c.message.size()) + "\r\n"}))
                << logs[0];
        }
    }
}

TEST(DeepLinkRoad, SecondLaunchThatCannotDeliverGivesUpEndsWithZeroAndKeepsItsLog)
{
    RecordingKelm second(L"deep-link-undelivered", 3);
    // The running copy never accepts: the one instance of the name stays busy with a client of ours.
    NameHeldElsewhere heldName;
    ASSERT_TRUE(heldName.Held()) << heldName.Failure();

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunToEnd(second.copy.Program(), L"kelm://lost"), 0u);
    // It waits a few seconds for the busy copy; a minute would mean it never gives up.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));
    EXPECT_TRUE(second.Record().empty()) << "the engine ran";
    const std::vector<std::string> logs = second.copy.LogTexts();
    ASSERT_EQ(logs.size(), 1u) << "the log of an undelivered link is kept";
    EXPECT_TRUE(ContainsInOrder(logs[0], {kPipeRefusedLine, "[info][TS][winipc] trying pipe send\r\n",
                                          "[info][TS][winipc] pipe send failed\r\n"}))
        << logs[0];
}

TEST(DeepLinkRoad, ALongLinkThatTheRunningCopyNeverReadsCostsTheSecondLaunchOnlyItsBound)
{
    RecordingKelm second(L"deep-link-unread", 3);
    // The running copy takes the connection and never reads: a link beyond the pipe's buffer stays in the write.
    const UniqueHandle neverReads = OwnHandle(CreateNamedPipeW(KelmPipeName().c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE,
                                                               PIPE_UNLIMITED_INSTANCES, 1024, 1024, 0, nullptr));
    ASSERT_TRUE(neverReads) << SystemFailure("CreateNamedPipeW of the kelm pipe", GetLastError());
    const std::wstring link = L"kelm://open?token=" + std::wstring(700, L't');

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Launch(second.copy.Program(), link).Wait(30000), 0u);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // About 5 s; the margin is for a loaded machine.
    EXPECT_LT(took.count(), 15000);
    EXPECT_TRUE(second.Record().empty()) << "the engine ran";
    const std::vector<std::string> logs = second.copy.LogTexts();
    ASSERT_EQ(logs.size(), 1u) << "the log of an undelivered link is kept";
    EXPECT_TRUE(ContainsInOrder(logs[0], {kPipeRefusedLine, "[info][TS][winipc] trying pipe send\r\n",
                                          "[info][TS][winipc] pipe send rc=0 written=",
                                          "[info][TS][winipc] pipe send failed\r\n"}))
        << logs[0];
}

TEST(DeepLinkRoad, AFailureAfterChoosingToForwardStillEndsTheLaunch)
{
    // The probe finds the name taken and from then on gets no memory; 100 would mean start-up came back.
    ProgramCopy probe(L"forward-failure", L"forward_failure_probe.exe");
    EXPECT_EQ(RunToEnd(probe.Program(), L"kelm://lost"), 0u);
}

TEST(DeepLinkRoad, PipeCreationFailingOtherwiseLeavesThePipeOffAndTheLaunchRunning)
{
    // An inbound instance that admits no other: under Wine a further creation fails with ERROR_PIPE_BUSY.
    const UniqueHandle onlyInstance = OwnHandle(
        CreateNamedPipeW(KelmPipeName().c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_MESSAGE, 1, 1024, 1024, 0, nullptr));
    ASSERT_TRUE(onlyInstance) << SystemFailure("CreateNamedPipeW of the only kelm instance", GetLastError());
    RecordingKelm kelm(L"deep-link-pipe-busy", 7);

    EXPECT_EQ(RunToEnd(kelm.copy.Program(), L"kelm://stays/here"), 7u);
    EXPECT_EQ(RecordedValue(kelm.Record(), "args"), "kelm://stays/here");
    EXPECT_EQ(RecordedValue(kelm.Record(), "kelm_win_ipc_IsEnabled"), "0");
    const std::string log = kelm.OnlyLog();
    EXPECT_NE(log.find("[info][TS][winipc] Spawn pipe server failed error=231\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("trying pipe send"), std::string::npos) << log;
}
