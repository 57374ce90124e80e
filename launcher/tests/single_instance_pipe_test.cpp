// The single-instance pipe over real named pipes: this process serves, threads and launches send.
#include "child_process.h"
#include "launcher_log.h"
#include "log_files.h"
#include "owned_handles.h"
#include "pipe_message_write.h"
#include "single_instance_pipe.h"
#include "synchronous_io_watch.h"
#include "text_encoding.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const std::wstring kTestCompany = L"Kelm Tests";
const std::wstring kQuitMessage = L"\u3039QUIT\u3039";

std::wstring AppInfoPathBeside(const std::wstring& folder, const std::wstring& program)
{
    return folder + L"\\" + program + L"_Data\\app.info";
}

// This process logs like a running copy, into a folder of its own.
class PipeTestLog : public testing::Environment {
public:
    void SetUp() override
    {
        const std::wstring appInfo = AppInfoPathBeside(TestProgramFolder(), L"launcher_pipe_tests");
        WriteFileBytes(appInfo, "Kelm Tests\nPipe\n");
        DeleteFilesIn(Folder());
        OpenLauncherLog();
        DeleteFileW(appInfo.c_str());
    }
    static std::wstring Folder() { return LauncherLogsFolder(kTestCompany, L"Pipe"); }
};
const testing::Environment* const kPipeTestLog = testing::AddGlobalTestEnvironment(new PipeTestLog);

std::string LogText()
{
    const std::vector<std::wstring> files = FileNamesIn(PipeTestLog::Folder());
    return files.size() == 1 ? ReadFileBytes(PipeTestLog::Folder() + L"\\" + files[0]) : "(no single log file)";
}

std::future<int> WaitOnThread(wchar_t* buffer, int capacity)
{
    return std::async(std::launch::async, [=] { return kelm_win_ipc_WaitForNextMessageUtf16(buffer, capacity); });
}

std::future<bool> SendOnThread(const std::wstring& message)
{
    return std::async(std::launch::async, [message] { return SendPipeMessage(message.c_str(), false); });
}

// The next wait's result. A wait still blocked after twenty seconds fails the test and is released with the
// quit message, so that no test hangs.
int NextWaitResult(wchar_t* buffer, int capacity)
{
    std::future<int> wait = WaitOnThread(buffer, capacity);
    if (wait.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the wait is still blocked after 20 s";
        SendPipeMessage(kQuitMessage.c_str(), false);
    }
    return wait.get();
}

// Each test owns a fresh pipe and leaves it closed by the game's own shutdown.
class PipeServer : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CreateSingleInstancePipe(), static_cast<DWORD>(ERROR_SUCCESS)); }
    void TearDown() override
    {
        if (!kelm_win_ipc_IsEnabled())
            return;
        kelm_win_ipc_Shutdown();
        wchar_t buffer[16];
        EXPECT_EQ(NextWaitResult(buffer, 16), -2);
    }
};

// Waits until the instance listens, that is until a thread is blocked in the wait.
::testing::AssertionResult ThreadBlockedInTheWait()
{
    if (WaitNamedPipeW(GetPipeName().c_str(), 30000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << SystemFailure("WaitNamedPipeW for the waiting thread", GetLastError());
}

// Waits until a client has taken the pipe's one instance; false when half a minute passed first.
bool InstanceTaken()
{
    for (int polls = 0; polls < 3000; ++polls) {
        if (!WaitNamedPipeW(GetPipeName().c_str(), 1) && GetLastError() == ERROR_SEM_TIMEOUT)
            return true;
        Sleep(10);
    }
    return false;
}

// A copy of the sender under the given program name in a folder of its own, logging into its own folder.
class SenderLaunch {
public:
    SenderLaunch(const std::wstring& programName, const std::wstring& logProduct) : m_logProduct(logProduct)
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        const std::wstring folder = std::wstring(temp) + L"kelm-pipe-sender\\" + logProduct;
        m_program = folder + L"\\" + programName + L".exe";
        WriteFileBytes(AppInfoPathBeside(folder, programName), "Kelm Tests\n" + std::string(logProduct.begin(), logProduct.end()) + "\n");
        CopyBuiltProgram(L"launcher_pipe_sender.exe", m_program);
        DeleteFilesIn(LauncherLogsFolder(kTestCompany, m_logProduct));
    }
    ExitCode Run(const std::wstring& arguments) const { return RunToEnd(m_program, arguments); }
    Launch Start(const std::wstring& arguments) const { return Launch(m_program, arguments); }
    // Waits until the launch's log holds text; false when the launch ended or half a minute passed first.
    bool LogShows(const std::string& text, const Launch& launch) const
    {
        for (int polls = 0; polls < 30000 && launch.Running(); ++polls) {
            if (LogText().find(text) != std::string::npos)
                return true;
            Sleep(1);
        }
        return LogText().find(text) != std::string::npos;
    }
    std::string LogText() const
    {
        const std::wstring folder = LauncherLogsFolder(kTestCompany, m_logProduct);
        const std::vector<std::wstring> files = FileNamesIn(folder);
        return files.size() == 1 ? MaskTimestamps(ReadFileBytes(folder + L"\\" + files[0])) : "(no single log file)";
    }

private:
    std::wstring m_program;
    std::wstring m_logProduct;
};

// A client in another process that connects and sends nothing for holdMs, the way a hung program would.
class SilentClient {
public:
    explicit SilentClient(DWORD holdMs)
        : m_eventName(L"Local\\kelm-silent-client-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(++s_count)),
          m_connected(CreateEventW(nullptr, TRUE, FALSE, m_eventName.c_str())),
          launch(TestProgramFolder() + L"\\launcher_silent_pipe_client.exe",
                 L"\"" + GetPipeName() + L"\" " + m_eventName + L" " + std::to_wstring(holdMs))
    {
    }
    ~SilentClient() { launch.End(); }
    // Waits until the client has connected; false when it ended or half a minute passed first.
    bool Connected() const
    {
        for (int polls = 0; polls < 3000 && launch.Running(); ++polls)
            if (WaitForSingleObject(m_connected.get(), 10) == WAIT_OBJECT_0)
                return true;
        return WaitForSingleObject(m_connected.get(), 0) == WAIT_OBJECT_0;
    }

private:
    static inline int s_count = 0;
    const std::wstring m_eventName;
    const UniqueHandle m_connected;

public:
    Launch launch;
};

// Waits until this process's log holds text after mark; false when the wait ended or half a minute passed first.
bool LogShowsDuringTheWait(const std::string& text, size_t mark, const std::future<int>& wait)
{
    for (int polls = 0; polls < 3000; ++polls) {
        if (MaskTimestamps(LogText().substr(mark)).find(text) != std::string::npos)
            return true;
        if (wait.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready)
            break;
    }
    return MaskTimestamps(LogText().substr(mark)).find(text) != std::string::npos;
}

} // namespace

TEST(PipeName, IsSessionNumberAndExecutableBaseName)
{
    DWORD session = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session)) << SystemFailure("ProcessIdToSessionId", GetLastError());
    EXPECT_EQ(GetPipeName(), L"\\\\.\\pipe\\" + std::to_wstring(session) + L"-launcher_pipe_tests");
}

TEST(PipeOff, ExportsReturnAtOnceWithoutAPipe)
{
    // A pipe of the name that is not ours: a Shutdown that tried to send would take its one instance.
    const UniqueHandle stranger = OwnHandle(CreateNamedPipeW(GetPipeName().c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_MESSAGE,
                                                             1, 1024, 1024, 0, nullptr));
    ASSERT_TRUE(stranger) << SystemFailure("CreateNamedPipeW " + WideToUtf8(GetPipeName().c_str()), GetLastError());
    wchar_t buffer[8];
    EXPECT_EQ(kelm_win_ipc_IsEnabled(), 0);
    EXPECT_EQ(kelm_win_ipc_WaitForNextMessageUtf16(buffer, 8), -2);
    kelm_win_ipc_Shutdown();
    EXPECT_TRUE(OwnHandle(CreateFileW(GetPipeName().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)))
        << SystemFailure("CreateFileW of the untouched instance", GetLastError());
}

TEST(PipeOff, SendReportsAWriteCutOffByTheServer)
{
    // A server of our own takes the connection and drops it while the sender is still writing: a message far
    // beyond the pipe's buffer keeps the write waiting for a reader.
    const UniqueHandle server = OwnHandle(CreateNamedPipeW(GetPipeName().c_str(), PIPE_ACCESS_INBOUND,
                                                           PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 1024, 1024, 0, nullptr));
    ASSERT_TRUE(server) << SystemFailure("CreateNamedPipeW " + WideToUtf8(GetPipeName().c_str()), GetLastError());
    std::future<bool> send = SendOnThread(std::wstring(65536, L'x'));
    ASSERT_TRUE(ConnectNamedPipe(server.get(), nullptr) || GetLastError() == ERROR_PIPE_CONNECTED)
        << SystemFailure("ConnectNamedPipe", GetLastError());
    DWORD available = 0;
    while (PeekNamedPipe(server.get(), nullptr, 0, nullptr, &available, nullptr) && available == 0)
        Sleep(1);
    ASSERT_TRUE(DisconnectNamedPipe(server.get())) << SystemFailure("DisconnectNamedPipe", GetLastError());
    EXPECT_FALSE(send.get());
}

TEST(PipeOff, SendWithoutServerTriesFiveTimesAndLogsFailure)
{
    const size_t mark = LogText().size();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(SendPipeMessage(L"kelm://nobody", true));
    // Five attempts, each followed by a 50 ms sleep.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(245));
    EXPECT_EQ(MaskTimestamps(LogText().substr(mark)), "[info][TS][winipc] trying pipe send\r\n"
                                                      "[info][TS][winipc] pipe send failed\r\n");
}

TEST(PipeOff, NameOwnedByAnotherCopyRefusesTheServer)
{
    // Wine does not enforce the first-instance flag, but refuses an inbound instance beside a duplex one
    // with the same error, as Windows does when another copy owns the name.
    const UniqueHandle otherCopy = OwnHandle(CreateNamedPipeW(GetPipeName().c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE,
                                                              PIPE_UNLIMITED_INSTANCES, 1024, 1024, 0, nullptr));
    ASSERT_TRUE(otherCopy) << SystemFailure("CreateNamedPipeW duplex instance", GetLastError());
    EXPECT_EQ(CreateSingleInstancePipe(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(kelm_win_ipc_IsEnabled(), 0);
}

TEST_F(PipeServer, IsAnInboundMessagePipeWith1024ByteBuffers)
{
    EXPECT_EQ(kelm_win_ipc_IsEnabled(), 1);
    UniqueHandle client = OwnHandle(
        CreateFileW(GetPipeName().c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(client) << SystemFailure("CreateFileW pipe client", GetLastError());
    DWORD flags = 0, outBuffer = 0, inBuffer = 0, instances = 0;
    ASSERT_TRUE(GetNamedPipeInfo(client.get(), &flags, &outBuffer, &inBuffer, &instances))
        << SystemFailure("GetNamedPipeInfo", GetLastError());
    EXPECT_EQ(flags, static_cast<DWORD>(PIPE_TYPE_MESSAGE | PIPE_CLIENT_END));
    EXPECT_EQ(outBuffer, 1024u);
    EXPECT_EQ(inBuffer, 1024u);
    // Windows reports an unlimited count as the 255 it was given, Wine as the largest count.
    EXPECT_TRUE(instances == PIPE_UNLIMITED_INSTANCES || instances == ~0u) << instances;
    // Inbound: the server end only reads, so no client may open the pipe for reading.
    EXPECT_FALSE(OwnHandle(CreateFileW(GetPipeName().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)));

    DWORD written = 0;
    ASSERT_TRUE(WriteFile(client.get(), L"ok", 4, &written, nullptr)) << SystemFailure("WriteFile to the pipe", GetLastError());
    client.reset();
    wchar_t buffer[4];
    EXPECT_EQ(kelm_win_ipc_WaitForNextMessageUtf16(buffer, 4), 2);
}

TEST_F(PipeServer, SecondLaunchForwardsItsFirstArgumentToTheWaitingThread)
{
    const SenderLaunch secondLaunch(L"launcher_pipe_tests", L"PipeSender");
    const std::wstring link = L"kelm://join?room=7&name=\u00c5sa Lee";
    wchar_t buffer[128];
    Launch sender = secondLaunch.Start(L"\"" + link + L"\" -extra");
    ASSERT_EQ(NextWaitResult(buffer, 128), static_cast<int>(link.size()));
    EXPECT_EQ(sender.Wait(), 0u);
    EXPECT_EQ(std::wstring(buffer, link.size()), link);
    EXPECT_EQ(secondLaunch.LogText(), "\r\n==== session TS ====\r\n"
                                      "[info][TS][winipc] trying pipe send\r\n"
                                      "[info][TS][winipc] pipe send rc=1 written=" + std::to_string(2 * link.size()) + "\r\n");

    // A launch without arguments forwards the empty message.
    sender = secondLaunch.Start(L"");
    EXPECT_EQ(NextWaitResult(buffer, 128), 0);
    EXPECT_EQ(sender.Wait(), 0u);

    // Exactly the quit units, forwarded like any argument, end the wait like the game's own shutdown.
    sender = secondLaunch.Start(kQuitMessage);
    EXPECT_EQ(NextWaitResult(buffer, 128), -2);
    EXPECT_EQ(sender.Wait(), 0u);
    EXPECT_EQ(kelm_win_ipc_IsEnabled(), 0);
}

TEST_F(PipeServer, LaunchUnderAnotherNameFindsNoPipe)
{
    const SenderLaunch otherGame(L"other_game", L"OtherGame");
    EXPECT_EQ(otherGame.Run(L"kelm://lost"), 1u);
    EXPECT_NE(otherGame.LogText().find("[info][TS][winipc] pipe send failed\r\n"), std::string::npos);
}

TEST_F(PipeServer, MessagesAreCutToCapacityAndOnlyTheExactQuitTokenQuits)
{
    struct Case {
        const char* name;
        std::wstring message;
        int capacity;
        int expected;
        const char* logLine; // nullptr: the read is whole and logs nothing
        bool delivered;      // the sender learns that the rest of a cut message was dropped
    };
    const std::wstring longMessage(300, L'x');
    const Case cases[] = {
        {"fits", L"kelm://a", 64, 8, nullptr, true},
        {"fills exactly", L"kelm://a", 8, 8, nullptr, true},
        {"longer than capacity", longMessage, 10, 10, "incomplete read err=234 readBytes=20", false},
        {"capacity zero", L"kelm://a", 0, 0, "incomplete read err=234 readBytes=0", false},
        {"negative capacity as zero", L"kelm://a", -5, 0, "incomplete read err=234 readBytes=0", false},
        {"empty message", L"", 16, 0, nullptr, true},
        {"five units like quit", kQuitMessage.substr(0, 5), 16, 5, nullptr, true},
        {"seven units like quit", kQuitMessage + L"!", 16, 7, nullptr, true},
        {"seven units like quit cut to six", kQuitMessage + L"!", 6, 6, "incomplete read err=234 readBytes=12", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t mark = LogText().size();
        // Units past the capacity must stay untouched, and no terminator is added.
        std::wstring buffer(320, L'#');
        std::future<bool> send = SendOnThread(c.message);
        ASSERT_EQ(kelm_win_ipc_WaitForNextMessageUtf16(buffer.data(), c.capacity), c.expected);
        EXPECT_EQ(send.get(), c.delivered);
        EXPECT_EQ(buffer.substr(0, c.expected), c.message.substr(0, c.expected));
        EXPECT_EQ(buffer.find_first_not_of(L'#', c.expected), std::wstring::npos);
        const std::string logged = MaskTimestamps(LogText().substr(mark));
        EXPECT_EQ(logged, c.logLine ? "[info][TS][winipc] " + std::string(c.logLine) + "\r\n" : "");
        EXPECT_EQ(kelm_win_ipc_IsEnabled(), 1);
    }
}

TEST_F(PipeServer, MessageSentBeforeTheFirstWaitWaitsInThePipe)
{
    // The sender waits until the copy reads, so the message stays in the pipe until the first wait.
    std::future<bool> send = SendOnThread(L"early");
    ASSERT_TRUE(InstanceTaken());
    // A null buffer takes nothing from the pipe.
    EXPECT_EQ(kelm_win_ipc_WaitForNextMessageUtf16(nullptr, 8), -1);
    wchar_t buffer[8];
    ASSERT_EQ(kelm_win_ipc_WaitForNextMessageUtf16(buffer, 8), 5);
    EXPECT_EQ(std::wstring(buffer, 5), L"early");
    EXPECT_TRUE(send.get());
}

TEST_F(PipeServer, SecondLaunchWaitsForACopyBusyForASecond)
{
    const SenderLaunch secondLaunch(L"launcher_pipe_tests", L"PipeSender");
    wchar_t buffer[64];
    std::future<bool> first = SendOnThread(L"first");
    ASSERT_EQ(kelm_win_ipc_WaitForNextMessageUtf16(buffer, 64), 5);
    EXPECT_TRUE(first.get());
    // Between two waits the instance is busy: the second launch starts trying while the game works on the
    // first message for about a second, and gets through once the game waits again.
    Launch sender = secondLaunch.Start(L"kelm://late");
    ASSERT_TRUE(secondLaunch.LogShows("trying pipe send", sender)) << sender.Wait();
    Sleep(1000);
    const int received = NextWaitResult(buffer, 64);
    EXPECT_EQ(sender.Wait(), 0u) << secondLaunch.LogText();
    ASSERT_EQ(received, 11);
    EXPECT_EQ(std::wstring(buffer, 11), L"kelm://late");
}

TEST_F(PipeServer, ShutdownWhileTheThreadIsAwayEndsItsNextWait)
{
    wchar_t buffer[16];
    std::future<bool> first = SendOnThread(L"first");
    ASSERT_EQ(kelm_win_ipc_WaitForNextMessageUtf16(buffer, 16), 5);
    EXPECT_TRUE(first.get());
    // The game shuts down while its pipe thread still handles that message.
    kelm_win_ipc_Shutdown();
    EXPECT_EQ(NextWaitResult(buffer, 16), -2);
    EXPECT_EQ(kelm_win_ipc_IsEnabled(), 0);
}

TEST_F(PipeServer, ClientLeavingWithoutWritingGivesZeroAndLogsTheBrokenPipe)
{
    const size_t mark = LogText().size();
    UniqueHandle client = OwnHandle(CreateFileW(GetPipeName().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(client) << SystemFailure("CreateFileW pipe client", GetLastError());
    wchar_t buffer[8];
    std::future<int> wait = WaitOnThread(buffer, 8);
    client.reset();
    EXPECT_EQ(wait.get(), 0);
    EXPECT_EQ(MaskTimestamps(LogText().substr(mark)), "[info][TS][winipc] incomplete read err=109 readBytes=0\r\n");
}

TEST_F(PipeServer, ShutdownWakesTheWaitAndTurnsThePipeOffForGood)
{
    wchar_t buffer[16];
    std::future<bool> first = SendOnThread(L"first");
    ASSERT_EQ(kelm_win_ipc_WaitForNextMessageUtf16(buffer, 16), 5);
    EXPECT_TRUE(first.get());
    std::future<int> wait = WaitOnThread(buffer, 16);
    ASSERT_TRUE(ThreadBlockedInTheWait());
    kelm_win_ipc_Shutdown();
    EXPECT_EQ(wait.get(), -2);
    EXPECT_EQ(kelm_win_ipc_IsEnabled(), 0);
    EXPECT_EQ(kelm_win_ipc_WaitForNextMessageUtf16(buffer, 16), -2);
    kelm_win_ipc_Shutdown();
    // The server end is closed: the name is gone, not merely busy.
    EXPECT_FALSE(OwnHandle(CreateFileW(GetPipeName().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(PipeServer, ALongLinkReachesACopyThatStartsReadingAfterASecond)
{
    const SenderLaunch secondLaunch(L"launcher_pipe_tests", L"PipeSender");
    const std::wstring link = L"kelm://open?token=" + std::wstring(1982, L't');
    // The copy is still loading: its fresh instance takes the connection, and a link twice the pipe's buffer
    // stays in the write until the copy reads, about a second later.
    Launch sender = secondLaunch.Start(link);
    ASSERT_TRUE(secondLaunch.LogShows("trying pipe send", sender)) << sender.Wait();
    Sleep(1000);
    std::vector<wchar_t> buffer(4096);
    const int received = NextWaitResult(buffer.data(), 4096);
    EXPECT_EQ(sender.Wait(), 0u) << secondLaunch.LogText();
    ASSERT_EQ(received, 2000);
    EXPECT_EQ(std::wstring(buffer.data(), 2000), link);
}

TEST_F(PipeServer, ShutdownWhileALinkHoldsTheInstanceReturnsAtOnceAndTheNextWaitEnds)
{
    wchar_t buffer[16];
    std::future<bool> first = SendOnThread(L"first");
    ASSERT_EQ(kelm_win_ipc_WaitForNextMessageUtf16(buffer, 16), 5);
    EXPECT_TRUE(first.get());
    std::atomic<DWORD> waitingThread{0};
    std::future<int> wait = std::async(std::launch::async, [&] {
        waitingThread = GetCurrentThreadId();
        return kelm_win_ipc_WaitForNextMessageUtf16(buffer, 16);
    });
    ASSERT_TRUE(ThreadBlockedInTheWait());
    // A loaded machine: the thread has not yet come out of the wait when a link takes the instance and the
    // game shuts down. (Should the thread not hold still, the test goes on, so that no wait is left blocked.)
    const UniqueHandle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, waitingThread));
    EXPECT_TRUE(thread) << SystemFailure("OpenThread of the waiting thread", GetLastError());
    EXPECT_NE(SuspendThread(thread.get()), static_cast<DWORD>(-1)) << SystemFailure("SuspendThread", GetLastError());
    const SenderLaunch secondLaunch(L"launcher_pipe_tests", L"PipeSender");
    Launch sender = secondLaunch.Start(L"kelm://x");
    EXPECT_TRUE(InstanceTaken());

    const auto start = std::chrono::steady_clock::now();
    kelm_win_ipc_Shutdown();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    ResumeThread(thread.get());
    EXPECT_EQ(wait.get(), 8);
    EXPECT_EQ(sender.Wait(), 0u) << secondLaunch.LogText();
    // About 250 ms; the margin is for a loaded machine, a thread busy with a link can take far longer.
    EXPECT_LT(took.count(), 2000);
    EXPECT_EQ(NextWaitResult(buffer, 16), -2);
    EXPECT_EQ(kelm_win_ipc_IsEnabled(), 0);
}

TEST_F(PipeServer, EightLaunchesAtOnceAllReachACopyThatSpends100MsOnEachLink)
{
    constexpr int kLaunches = 8;
    std::vector<SenderLaunch> senders;
    std::vector<Launch> launches;
    std::set<std::wstring> links;
    for (int i = 0; i < kLaunches; ++i) {
        senders.emplace_back(L"launcher_pipe_tests", L"PipeSender" + std::to_wstring(i));
        links.insert(L"kelm://link/" + std::to_wstring(i));
        launches.push_back(senders[i].Start(L"kelm://link/" + std::to_wstring(i)));
    }
    for (int i = 0; i < kLaunches; ++i)
        ASSERT_TRUE(senders[i].LogShows("trying pipe send", launches[i])) << launches[i].Wait();

    std::set<std::wstring> received;
    wchar_t buffer[64];
    for (int i = 0; i < kLaunches; ++i) {
        const int units = NextWaitResult(buffer, 64);
        if (units < 0)
            break;
        received.insert(std::wstring(buffer, units));
        Sleep(100); // the game's work on each link, while the others wait
    }
    for (int i = 0; i < kLaunches; ++i)
        EXPECT_EQ(launches[i].Wait(), 0u) << senders[i].LogText();
    EXPECT_EQ(received, links);
}

TEST_F(PipeServer, ASilentClientIsDroppedAtTheBoundAndTheNextLinkWakesTheGame)
{
    const size_t mark = LogText().size();
    wchar_t buffer[64];
    std::future<int> wait = WaitOnThread(buffer, 64);
    ASSERT_TRUE(ThreadBlockedInTheWait());
    // Holds the pipe for ten seconds, writing nothing.
    SilentClient silent(10000);
    EXPECT_TRUE(silent.Connected()) << silent.launch.Wait(0);
    EXPECT_TRUE(LogShowsDuringTheWait("[info][TS][winipc] incomplete read err=995 readBytes=0\r\n", mark, wait))
        << LogText().substr(mark);

    // The copy listens again while the silent client still holds its end, and a link gets through.
    const SenderLaunch secondLaunch(L"launcher_pipe_tests", L"PipeSender");
    const std::wstring link = L"kelm://after/the/silent/one";
    Launch sender = secondLaunch.Start(link);
    if (wait.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        silent.launch.End();
        SendPipeMessage(kQuitMessage.c_str(), false);
    }
    // The first thing the game hears of is the link: it was never woken for the silent client.
    ASSERT_EQ(wait.get(), static_cast<int>(link.size()));
    EXPECT_EQ(std::wstring(buffer, link.size()), link);
    EXPECT_EQ(sender.Wait(), 0u) << secondLaunch.LogText();
    EXPECT_EQ(silent.launch.Wait(), 0u);
}

TEST_F(PipeServer, ShutdownEndsTheWaitWhileASilentClientHoldsThePipe)
{
    wchar_t buffer[16];
    std::future<int> wait = WaitOnThread(buffer, 16);
    ASSERT_TRUE(ThreadBlockedInTheWait());
    // Never leaves on its own.
    SilentClient silent(600000);
    EXPECT_TRUE(silent.Connected()) << silent.launch.Wait(0);
    kelm_win_ipc_Shutdown();
    // Within the five-second bound; the margin is for a loaded machine.
    const bool ended = wait.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    silent.launch.End();
    EXPECT_TRUE(ended) << "the wait was still held 20 s after Shutdown";
    EXPECT_EQ(wait.get(), -2);
    EXPECT_EQ(kelm_win_ipc_IsEnabled(), 0);
}

namespace {

// The first-byte bound for one test, shortened so that writes land on both sides of it in a short time.
class FirstByteBound {
public:
    explicit FirstByteBound(DWORD milliseconds) : m_saved(g_FirstByteBoundMs) { g_FirstByteBoundMs = milliseconds; }
    ~FirstByteBound() { g_FirstByteBoundMs = m_saved; }

private:
    const DWORD m_saved;
};

// A client that connects at once and writes its link a while later, as the product's sender writes: it counts
// the link as delivered only once the copy has read it. Sets connected, when given, once it has connected.
bool DeliveredAfter(DWORD delayMs, const std::wstring& link, std::promise<void>* connected = nullptr)
{
    const SynchronousIoWatch watch(GetTickCount64() + 20000, nullptr);
    if (!watch.Running())
        return false;
    UniqueHandle client;
    while (!client) {
        client = OwnHandle(CreateFileW(GetPipeName().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!client && (GetLastError() != ERROR_PIPE_BUSY || !WaitNamedPipeW(GetPipeName().c_str(), 20000)))
            return false;
    }
    if (connected)
        connected->set_value();
    Sleep(delayMs);
    return WritePipeMessage(client.get(), link.data(), static_cast<DWORD>(link.size() * sizeof(wchar_t))).taken;
}

// Every link the game got, until its wait returned -2.
std::future<std::vector<std::wstring>> ReceiveUntilTheEnd()
{
    return std::async(std::launch::async, [] {
        std::vector<std::wstring> received;
        wchar_t buffer[64];
        for (int units; (units = kelm_win_ipc_WaitForNextMessageUtf16(buffer, 64)) >= 0;)
            received.emplace_back(buffer, units);
        return received;
    });
}

// The links that the senders counted as delivered but the game did not get once, and those that the game got
// more often than that; empty when both agree.
std::string Mismatch(const std::vector<std::wstring>& delivered, const std::vector<std::wstring>& received)
{
    std::map<std::wstring, int> surplus;
    for (const std::wstring& link : received)
        ++surplus[link];
    for (const std::wstring& link : delivered)
        --surplus[link];
    std::string lost;
    std::string extra;
    for (const auto& [link, count] : surplus)
        (count < 0 ? lost : extra) += count ? " " + WideToUtf8(link.c_str()) : "";
    return (lost.empty() ? "" : "delivered but lost:" + lost + "\n") + (extra.empty() ? "" : "received beyond:" + extra);
}

// No watch thread starts while it lives.
class WatchThreadsFail {
public:
    WatchThreadsFail() : m_saved(g_CreateWatchThread) { g_CreateWatchThread = Refuse; }
    ~WatchThreadsFail() { g_CreateWatchThread = m_saved; }

private:
    static HANDLE WINAPI Refuse(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const WatchThreadCreation m_saved;
};

// The first-byte bound of these rounds, and the spread of the clients' writes around it (the watch looks every
// 20 ms, so a read is cancelled up to 20 ms after the bound).
constexpr DWORD kShortBoundMs = 40;
constexpr DWORD kWriteSpreadMs = 45;
constexpr int kRounds = 250;

} // namespace

TEST_F(PipeServer, ALinkWrittenAroundTheFirstByteBoundIsReadOrItsSenderLearnsItWasNot)
{
    const FirstByteBound bound(kShortBoundMs);
    std::future<std::vector<std::wstring>> receiving = ReceiveUntilTheEnd();
    std::vector<std::wstring> delivered;
    for (int round = 0; round < kRounds; ++round) {
        const std::wstring link = L"kelm://round/" + std::to_wstring(round);
        if (DeliveredAfter(kShortBoundMs - 5 + round * 7 % kWriteSpreadMs, link))
            delivered.push_back(link);
    }
    kelm_win_ipc_Shutdown();
    ASSERT_EQ(receiving.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const std::vector<std::wstring> received = receiving.get();
    std::cout << delivered.size() << " of " << kRounds << " links written around the bound were delivered\n";
    // Each link its sender counts as delivered arrived once, and none that it counts as lost.
    EXPECT_EQ(Mismatch(delivered, received), "");
}

TEST(PipeShutdown, ALinkWrittenAsTheGameShutsDownIsReadOrItsSenderLearnsItWasNot)
{
    std::vector<std::wstring> delivered;
    std::vector<std::wstring> received;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(CreateSingleInstancePipe(), static_cast<DWORD>(ERROR_SUCCESS));
        const std::wstring link = L"kelm://shutdown/" + std::to_wstring(round);
        std::future<std::vector<std::wstring>> receiving = ReceiveUntilTheEnd();
        // The game shuts down about 20 ms after the client connects, and the client writes 0 to 40 ms after it.
        std::promise<void> connected;
        std::future<bool> send =
            std::async(std::launch::async, [&] { return DeliveredAfter(round * 7 % 41, link, &connected); });
        ASSERT_EQ(connected.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        Sleep(20);
        kelm_win_ipc_Shutdown();
        if (send.get())
            delivered.push_back(link);
        ASSERT_EQ(receiving.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        for (const std::wstring& link : receiving.get())
            received.push_back(link);
    }
    std::cout << delivered.size() << " of " << kRounds << " links written during a shutdown were delivered\n";
    EXPECT_EQ(Mismatch(delivered, received), "");
}

TEST_F(PipeServer, WithoutAWatchThreadNoLinkIsLostAndTheGameIsNotWokenForNothing)
{
    const WatchThreadsFail noWatch;
    // A sender that cannot bound its send does not connect, so it cannot take the instance and leave.
    const size_t mark = LogText().size();
    EXPECT_FALSE(SendPipeMessage(L"kelm://unbounded", true));
    EXPECT_EQ(MaskTimestamps(LogText().substr(mark)), "[info][TS][winipc] trying pipe send\r\n"
                                                      "[info][TS][winipc] pipe send failed\r\n");
    // A client of another kind has written its link and left; the wait reads it without the bound.
    UniqueHandle client = OwnHandle(CreateFileW(GetPipeName().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(client) << SystemFailure("CreateFileW pipe client", GetLastError());
    const std::wstring link = L"kelm://waiting";
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(client.get(), link.data(), static_cast<DWORD>(link.size() * sizeof(wchar_t)), &written, nullptr))
        << SystemFailure("WriteFile to the pipe", GetLastError());
    client.reset();
    wchar_t buffer[32];
    ASSERT_EQ(NextWaitResult(buffer, 32), static_cast<int>(link.size()));
    EXPECT_EQ(std::wstring(buffer, link.size()), link);
    EXPECT_EQ(MaskTimestamps(LogText().substr(mark)), "[info][TS][winipc] trying pipe send\r\n"
                                                      "[info][TS][winipc] pipe send failed\r\n");
}

TEST_F(PipeServer, LinksSentRightBehindASilentClientArriveWithinTheirSendersBound)
{
    // Real bounds: a sender that starts as a silent client connects has its five seconds, the silent one its
    // first-byte bound.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        wchar_t buffer[64];
        std::future<int> wait = WaitOnThread(buffer, 64);
        ASSERT_TRUE(ThreadBlockedInTheWait());
        SilentClient silent(20000);
        ASSERT_TRUE(silent.Connected()) << silent.launch.Wait(0);
        const std::wstring link = L"kelm://behind/" + std::to_wstring(round);
        std::future<bool> send = SendOnThread(link);
        const bool delivered = send.get();
        if (!delivered) {
            silent.launch.End();
            SendPipeMessage(kQuitMessage.c_str(), false);
        }
        EXPECT_TRUE(delivered);
        const int units = wait.get();
        if (units < 0)
            break;
        EXPECT_EQ(std::wstring(buffer, units), link);
    }
}
