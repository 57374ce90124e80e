// The single-instance pipe over real named pipes: this process serves, threads and launches send.
#include "child_process.h"
#include "launcher_log.h"
#include "log_files.h"
#include "owned_handles.h"
#include "single_instance_pipe.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <future>
#include <string>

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

// Each test owns a fresh pipe and leaves it closed by the game's own shutdown.
class PipeServer : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CreateSingleInstancePipe(), static_cast<DWORD>(ERROR_SUCCESS)); }
    void TearDown() override
    {
        if (!kelm_win_ipc_IsEnabled())
            return;
        wchar_t buffer[16];
        std::future<int> wait = WaitOnThread(buffer, 16);
        while (wait.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            kelm_win_ipc_Shutdown();
        EXPECT_EQ(wait.get(), -2);
    }
};

// A copy of the sender under the given program name in a folder of its own, logging into its own folder.
class SenderLaunch {
public:
    SenderLaunch(const std::wstring& programName, const std::wstring& logProduct) : m_logProduct(logProduct)
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        const std::wstring folder = std::wstring(temp) + L"kelm-pipe-sender";
        m_program = folder + L"\\" + programName + L".exe";
        WriteFileBytes(AppInfoPathBeside(folder, programName), "Kelm Tests\n" + std::string(logProduct.begin(), logProduct.end()) + "\n");
        CopyFileW((TestProgramFolder() + L"\\launcher_pipe_sender.exe").c_str(), m_program.c_str(), FALSE);
        DeleteFilesIn(LauncherLogsFolder(kTestCompany, m_logProduct));
    }
    DWORD Run(const std::wstring& arguments) const { return RunProgram(m_program, arguments); }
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

} // namespace

TEST(PipeName, IsSessionNumberAndExecutableBaseName)
{
    DWORD session = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
    EXPECT_EQ(GetPipeName(), L"\\\\.\\pipe\\" + std::to_wstring(session) + L"-launcher_pipe_tests");
}

TEST(PipeOff, ExportsReturnAtOnceWithoutAPipe)
{
    wchar_t buffer[8];
    EXPECT_EQ(kelm_win_ipc_IsEnabled(), 0);
    EXPECT_EQ(kelm_win_ipc_WaitForNextMessageUtf16(buffer, 8), -2);
    kelm_win_ipc_Shutdown();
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
    ASSERT_TRUE(otherCopy);
    EXPECT_EQ(CreateSingleInstancePipe(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(kelm_win_ipc_IsEnabled(), 0);
}

TEST_F(PipeServer, IsAnInboundMessagePipeWith1024ByteBuffers)
{
    EXPECT_EQ(kelm_win_ipc_IsEnabled(), 1);
    UniqueHandle client = OwnHandle(
        CreateFileW(GetPipeName().c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(client) << GetLastError();
    DWORD flags = 0, outBuffer = 0, inBuffer = 0, instances = 0;
    ASSERT_TRUE(GetNamedPipeInfo(client.get(), &flags, &outBuffer, &inBuffer, &instances));
    EXPECT_EQ(flags, static_cast<DWORD>(PIPE_TYPE_MESSAGE | PIPE_CLIENT_END));
    EXPECT_EQ(outBuffer, 1024u);
    EXPECT_EQ(inBuffer, 1024u);
    // Windows reports an unlimited count as the 255 it was given, Wine as the largest count.
    EXPECT_TRUE(instances == PIPE_UNLIMITED_INSTANCES || instances == ~0u) << instances;
    // Inbound: the server end only reads, so no client may open the pipe for reading.
    EXPECT_FALSE(OwnHandle(CreateFileW(GetPipeName().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)));

    DWORD written = 0;
    ASSERT_TRUE(WriteFile(client.get(), L"ok", 4, &written, nullptr));
    client.reset();
    wchar_t buffer[4];
    EXPECT_EQ(kelm_win_ipc_WaitForNextMessageUtf16(buffer, 4), 2);
}

TEST_F(PipeServer, SecondLaunchForwardsItsFirstArgumentToTheWaitingThread)
{
    const SenderLaunch secondLaunch(L"launcher_pipe_tests", L"PipeSender");
    const std::wstring link = L"kelm://join?room=7&name=\u00c5sa Lee";
    wchar_t buffer[128];
    std::future<int> wait = WaitOnThread(buffer, 128);
    ASSERT_EQ(secondLaunch.Run(L"\"" + link + L"\" -extra"), 0u);
    ASSERT_EQ(wait.get(), static_cast<int>(link.size()));
    EXPECT_EQ(std::wstring(buffer, link.size()), link);
    EXPECT_EQ(secondLaunch.LogText(), "\r\n==== session TS ====\r\n"
                                      "[info][TS][winipc] trying pipe send\r\n"
                                      "[info][TS][winipc] pipe send rc=1 written=" + std::to_string(2 * link.size()) + "\r\n");

    // A launch without arguments forwards the empty message.
    wait = WaitOnThread(buffer, 128);
    ASSERT_EQ(secondLaunch.Run(L""), 0u);
    EXPECT_EQ(wait.get(), 0);

    // Exactly the quit units, forwarded like any argument, end the wait like the game's own shutdown.
    wait = WaitOnThread(buffer, 128);
    ASSERT_EQ(secondLaunch.Run(kQuitMessage), 0u);
    EXPECT_EQ(wait.get(), -2);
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
    };
    const std::wstring longMessage(300, L'x');
    const Case cases[] = {
        {"fits", L"kelm://a", 64, 8, nullptr},
        {"fills exactly", L"kelm://a", 8, 8, nullptr},
        {"longer than capacity", longMessage, 10, 10, "incomplete read err=234 readBytes=20"},
        {"capacity zero", L"kelm://a", 0, 0, "incomplete read err=234 readBytes=0"},
        {"negative capacity as zero", L"kelm://a", -5, 0, "incomplete read err=234 readBytes=0"},
        {"empty message", L"", 16, 0, nullptr},
        {"five units like quit", kQuitMessage.substr(0, 5), 16, 5, nullptr},
        {"seven units like quit", kQuitMessage + L"!", 16, 7, nullptr},
        {"seven units like quit cut to six", kQuitMessage + L"!", 6, 6, "incomplete read err=234 readBytes=12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t mark = LogText().size();
        // Units past the capacity must stay untouched, and no terminator is added.
        std::wstring buffer(320, L'#');
        std::future<bool> send = SendOnThread(c.message);
        ASSERT_EQ(kelm_win_ipc_WaitForNextMessageUtf16(buffer.data(), c.capacity), c.expected);
        EXPECT_TRUE(send.get());
        EXPECT_EQ(buffer.substr(0, c.expected), c.message.substr(0, c.expected));
        EXPECT_EQ(buffer.find_first_not_of(L'#', c.expected), std::wstring::npos);
        const std::string logged = MaskTimestamps(LogText().substr(mark));
        EXPECT_EQ(logged, c.logLine ? "[info][TS][winipc] " + std::string(c.logLine) + "\r\n" : "");
        EXPECT_EQ(kelm_win_ipc_IsEnabled(), 1);
    }
}

TEST_F(PipeServer, MessageSentBeforeTheFirstWaitWaitsInThePipe)
{
    ASSERT_TRUE(SendPipeMessage(L"early", false));
    // A null buffer takes nothing from the pipe.
    EXPECT_EQ(kelm_win_ipc_WaitForNextMessageUtf16(nullptr, 8), -1);
    wchar_t buffer[8];
    ASSERT_EQ(kelm_win_ipc_WaitForNextMessageUtf16(buffer, 8), 5);
    EXPECT_EQ(std::wstring(buffer, 5), L"early");
}

TEST_F(PipeServer, SenderRetriesWhileTheWaitingThreadIsAway)
{
    wchar_t buffer[8];
    std::future<bool> first = SendOnThread(L"first");
    ASSERT_EQ(kelm_win_ipc_WaitForNextMessageUtf16(buffer, 8), 5);
    EXPECT_TRUE(first.get());
    // Between two waits the pipe is busy; the sender keeps trying for about a quarter of a second.
    std::future<bool> second = SendOnThread(L"second");
    Sleep(60);
    std::future<int> wait = WaitOnThread(buffer, 8);
    const bool delivered = second.get();
    if (!delivered)
        kelm_win_ipc_Shutdown();
    EXPECT_TRUE(delivered);
    ASSERT_EQ(wait.get(), 6);
    EXPECT_EQ(std::wstring(buffer, 6), L"second");
}

TEST_F(PipeServer, ClientLeavingWithoutWritingGivesZeroAndLogsTheBrokenPipe)
{
    const size_t mark = LogText().size();
    UniqueHandle client = OwnHandle(CreateFileW(GetPipeName().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(client);
    wchar_t buffer[8];
    std::future<int> wait = WaitOnThread(buffer, 8);
    client.reset();
    EXPECT_EQ(wait.get(), 0);
    EXPECT_EQ(MaskTimestamps(LogText().substr(mark)), "[info][TS][winipc] incomplete read err=109 readBytes=0\r\n");
}

TEST_F(PipeServer, ShutdownWakesTheWaitAndTurnsThePipeOffForGood)
{
    wchar_t buffer[16];
    std::future<int> wait = WaitOnThread(buffer, 16);
    kelm_win_ipc_Shutdown();
    EXPECT_EQ(wait.get(), -2);
    EXPECT_EQ(kelm_win_ipc_IsEnabled(), 0);
    EXPECT_EQ(kelm_win_ipc_WaitForNextMessageUtf16(buffer, 16), -2);
    kelm_win_ipc_Shutdown();
    // The server end is closed: the name is gone, not merely busy.
    EXPECT_FALSE(OwnHandle(CreateFileW(GetPipeName().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

