// The single-instance pipe: one inbound message pipe per session and executable name.
#include "single_instance_pipe.h"

#include "executable_base_name.h"
#include "launcher_log.h"
#include "owned_handles.h"
#include "pipe_message_read.h"
#include "pipe_message_write.h"
#include "synchronous_io_watch.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <optional>

namespace {

// The server end, or INVALID_HANDLE_VALUE while the pipe is off. Written at start-up and once more by the
// waiting thread when it ends the pipe; other game threads only read it, so no lock.
std::atomic<HANDLE> g_PipeHandle{INVALID_HANDLE_VALUE};

// Shutdown asks, the waiting thread ends the pipe. Each side raises its own flag before it reads the other's,
// so a thread on its way into the wait either sees the request or is seen by Shutdown, which then sends it
// the quit message: the request is never lost between two waits. A thread reading from a client that sends
// nothing sees the request through its read's watch.
std::atomic<bool> g_ShutdownAsked{false};
std::atomic<bool> g_ThreadInWait{false};

// Sent by the game itself to end the wait; the terminator is not sent.
constexpr wchar_t QuitToken[] = L"\u3039QUIT\u3039";
constexpr DWORD kQuitTokenBytes = 12;
static_assert(sizeof QuitToken == kQuitTokenBytes + sizeof(wchar_t));

std::wstring BuildPipeName()
{
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return L"\\\\.\\pipe\\" + std::to_wstring(session) + L"-" + GetExecutableBaseName();
}

// How long a sender may take, in all, to deliver: connecting, waiting for a busy instance, writing and waiting
// for the running copy to read.
constexpr ULONGLONG kDeliveryBoundMs = 5000;
// Attempts at a missing name, and Shutdown's at its own pipe, each followed by a pause.
constexpr int kAttempts = 5;
constexpr DWORD kAttemptPauseMs = 50;

UniqueHandle OpenPipeClient()
{
    return OwnHandle(CreateFileW(GetPipeName().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
}

DWORD MillisecondsUntil(ULONGLONG deadline)
{
    const ULONGLONG now = GetTickCount64();
    return now < deadline ? static_cast<DWORD>(deadline - now) : 0;
}

// While the name is missing, five attempts 50 ms apart. While its one instance is busy, the sender waits until
// the instance listens again and tries once more, however often, until the deadline: every waiting sender
// wakes when it frees, and only one gets it. Any other error ends the attempts.
UniqueHandle ConnectToPipeBy(ULONGLONG deadline)
{
    for (int missing = 0; missing < kAttempts;) {
        UniqueHandle pipe = OpenPipeClient();
        if (pipe)
            return pipe;
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) {
            Sleep(kAttemptPauseMs);
            ++missing;
            continue;
        }
        const DWORD left = MillisecondsUntil(deadline);
        if (error != ERROR_PIPE_BUSY || left == 0)
            break;
        if (!WaitNamedPipeW(GetPipeName().c_str(), left) && GetLastError() == ERROR_SEM_TIMEOUT)
            break;
    }
    return nullptr;
}

// Connects and writes within the deadline: whatever of it still waits then is cancelled, and a send that cannot
// be bounded does not connect at all. Nothing when no connection was made.
std::optional<PipeWrite> DeliverBy(const wchar_t* message, ULONGLONG deadline)
{
    const SynchronousIoWatch watch(deadline, nullptr);
    if (!watch.Running())
        return std::nullopt;
    const UniqueHandle pipe = ConnectToPipeBy(deadline);
    if (!pipe)
        return std::nullopt;
    return WritePipeMessage(pipe.get(), message, static_cast<DWORD>(wcslen(message) * sizeof(wchar_t)));
}

// A sender counts its message as delivered once it sees it read, which it no longer can once the copy has
// disconnected: so after a whole message the copy waits for the client to close its end, as a sender does once
// it has seen the read, within the first-byte bound, or until the game shuts down.
void LetTheClientClose(HANDLE pipe)
{
    char nothing = 0;
    ReadPipeMessageBy(pipe, &nothing, 0, GetTickCount64() + g_FirstByteBoundMs, g_ShutdownAsked);
}

// Ends the pipe for every later call.
int EndPipe()
{
    CloseHandle(g_PipeHandle.exchange(INVALID_HANDLE_VALUE));
    return -2;
}

// A client that connected before the wait is reported as connected, or, once it has written and closed
// its end, as closing; its message still waits in the pipe either way.
bool ClientCameBeforeTheWait(DWORD connectError)
{
    return connectError == ERROR_PIPE_CONNECTED || connectError == ERROR_NO_DATA;
}

// A log line that cannot be written must not cost the message or cross an export.
void LogPipeLine(const char* line) noexcept
{
    try {
        LogWrite("winipc", "info", line);
    } catch (...) {
    }
}

} // namespace

PipeCreation g_CreateNamedPipe = CreateNamedPipeW;
DWORD g_FirstByteBoundMs = 1000;

const std::wstring& GetPipeName()
{
    static const std::wstring name = BuildPipeName();
    return name;
}

DWORD CreateSingleInstancePipe()
{
    const HANDLE pipe = g_CreateNamedPipe(GetPipeName().c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 1024,
                                         1024, 0, nullptr);
    const DWORD error = pipe == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    g_ShutdownAsked = false;
    g_PipeHandle = pipe;
    return error;
}

bool SendPipeMessage(const wchar_t* text, bool verbose)
{
    const ULONGLONG deadline = GetTickCount64() + kDeliveryBoundMs;
    if (verbose)
        LogPipeLine("trying pipe send");
    const std::optional<PipeWrite> write = DeliverBy(text ? text : L"", deadline);
    if (write && verbose) {
        char line[1024];
        snprintf(line, sizeof line, "pipe send rc=%d written=%d", write->written, static_cast<int>(write->bytes));
        LogPipeLine(line);
    }
    // A failed, short or cancelled write, or a message the running copy did not read whole, was not delivered.
    const bool delivered = write && write->taken;
    if (!delivered && verbose)
        LogPipeLine("pipe send failed");
    return delivered;
}

int kelm_win_ipc_IsEnabled()
{
    return g_PipeHandle != INVALID_HANDLE_VALUE ? 1 : 0;
}

int kelm_win_ipc_WaitForNextMessageUtf16(wchar_t* buffer, int capacity)
{
    const HANDLE pipe = g_PipeHandle;
    if (pipe == INVALID_HANDLE_VALUE)
        return -2;
    if (capacity < 0)
        capacity = 0;
    if (buffer == nullptr && capacity > 0)
        return -1;
    for (;;) {
        g_ThreadInWait = true;
        if (g_ShutdownAsked) {
            g_ThreadInWait = false;
            return EndPipe();
        }
        const bool connected = ConnectNamedPipe(pipe, nullptr) || ClientCameBeforeTheWait(GetLastError());
        g_ThreadInWait = false;
        if (!connected)
            return -1;

        // A client that has sent nothing within the first-byte bound, or by the time the game shuts down, cannot
        // hold the thread: its read is cancelled.
        const PipeRead read = ReadPipeMessageBy(pipe, buffer, static_cast<DWORD>(capacity) * sizeof(wchar_t),
                                                GetTickCount64() + g_FirstByteBoundMs, g_ShutdownAsked);
        if (read.whole)
            LetTheClientClose(pipe);
        // The rest of a longer message goes with the connection, and so does a silent client. At once: a message
        // written from now on is dropped, and its sender, waiting for it to be read, learns so.
        DisconnectNamedPipe(pipe);
        if (!read.whole) {
            // ERROR_MORE_DATA after filling the buffer; ERROR_BROKEN_PIPE when the client left without writing.
            char line[128];
            snprintf(line, sizeof line, "incomplete read err=%lu readBytes=%lu", read.error, read.bytes);
            LogPipeLine(line);
        }
        // The game is not woken for a client that sent nothing: the wait goes on, or ends if the game shuts down.
        if (read.error == ERROR_OPERATION_ABORTED)
            continue;

        // Only a message of exactly the quit token's 12 bytes quits, not a longer one cut to the buffer.
        if (read.whole && read.bytes == kQuitTokenBytes && memcmp(buffer, QuitToken, kQuitTokenBytes) == 0)
            return EndPipe();
        return static_cast<int>(read.bytes / sizeof(wchar_t));
    }
}

void kelm_win_ipc_Shutdown()
{
    if (g_PipeHandle == INVALID_HANDLE_VALUE)
        return;
    g_ShutdownAsked = true;
    // Only a thread in the wait needs the quit message; one away from it finds the request on its next wait.
    // A busy instance means a link is taking the thread out of the wait, so Shutdown never waits for one: the
    // attempts end once the thread has left the wait, and after five, 50 ms apart, in any case.
    try {
        for (int attempt = 0; attempt < kAttempts && g_ThreadInWait; ++attempt) {
            if (const UniqueHandle pipe = OpenPipeClient()) {
                DWORD written = 0;
                WriteFile(pipe.get(), QuitToken, kQuitTokenBytes, &written, nullptr);
                return;
            }
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PIPE_BUSY)
                return;
            Sleep(kAttemptPauseMs);
        }
    } catch (...) {
        // Only building the pipe name can throw, and it was built when the pipe was created.
    }
}
