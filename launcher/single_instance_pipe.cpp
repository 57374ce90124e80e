// The single-instance pipe: one inbound message pipe per session and executable name.
#include "single_instance_pipe.h"

#include "executable_base_name.h"
#include "launcher_log.h"
#include "owned_handles.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

// The server end, or INVALID_HANDLE_VALUE while the pipe is off. Written at start-up and once more by the
// waiting thread when it ends the pipe; other game threads only read it, so no lock.
std::atomic<HANDLE> g_PipeHandle{INVALID_HANDLE_VALUE};

// Shutdown asks, the waiting thread ends the pipe. Each side raises its own flag before it reads the other's,
// so a thread on its way into the wait either sees the request or is seen by Shutdown, which then sends it
// the quit message: the request is never lost between two waits.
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

// How long a sender waits, in all, for a running copy whose one instance is busy between two waits.
constexpr ULONGLONG kBusyPipeWaitMs = 5000;

// Five attempts. While the name is missing they are 50 ms apart; while its instance is busy the attempt waits
// until the instance listens again, within kBusyPipeWaitMs in all. Any other error ends them.
UniqueHandle ConnectToPipe()
{
    const ULONGLONG deadline = GetTickCount64() + kBusyPipeWaitMs;
    for (int attempt = 0; attempt < 5; ++attempt) {
        UniqueHandle pipe = OwnHandle(CreateFileW(GetPipeName().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (pipe)
            return pipe;
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) {
            Sleep(50);
            continue;
        }
        const ULONGLONG now = GetTickCount64();
        if (error != ERROR_PIPE_BUSY || now >= deadline)
            break;
        // True once the instance listens; another client may still take it first, hence the next attempt.
        if (!WaitNamedPipeW(GetPipeName().c_str(), static_cast<DWORD>(deadline - now)) && GetLastError() == ERROR_SEM_TIMEOUT)
            break;
    }
    return nullptr;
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
    if (verbose)
        LogPipeLine("trying pipe send");
    UniqueHandle pipe = ConnectToPipe();
    if (!pipe) {
        if (verbose)
            LogPipeLine("pipe send failed");
        return false;
    }
    const DWORD bytes = static_cast<DWORD>((text ? wcslen(text) : 0) * sizeof(wchar_t));
    DWORD written = 0;
    const BOOL rc = WriteFile(pipe.get(), text, bytes, &written, nullptr);
    pipe.reset();
    if (verbose) {
        char line[1024];
        snprintf(line, sizeof line, "pipe send rc=%d written=%d", rc, static_cast<int>(written));
        LogPipeLine(line);
    }
    // A failed or short write did not deliver the message.
    return rc && written == bytes;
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
    g_ThreadInWait = true;
    if (g_ShutdownAsked) {
        g_ThreadInWait = false;
        return EndPipe();
    }
    const bool connected = ConnectNamedPipe(pipe, nullptr) || ClientCameBeforeTheWait(GetLastError());
    g_ThreadInWait = false;
    if (!connected)
        return -1;

    DWORD bytesRead = 0;
    const BOOL whole = ReadFile(pipe, buffer, static_cast<DWORD>(capacity) * sizeof(wchar_t), &bytesRead, nullptr);
    if (!whole) {
        // ERROR_MORE_DATA after filling the buffer; ERROR_BROKEN_PIPE when the client left without writing.
        const DWORD error = GetLastError();
        char line[128];
        snprintf(line, sizeof line, "incomplete read err=%lu readBytes=%lu", error, bytesRead);
        LogPipeLine(line);
    }
    // The rest of a longer message goes with the connection.
    DisconnectNamedPipe(pipe);

    // Only a message of exactly the quit token's 12 bytes quits, not a longer one cut to the buffer.
    if (whole && bytesRead == kQuitTokenBytes && memcmp(buffer, QuitToken, kQuitTokenBytes) == 0)
        return EndPipe();
    return static_cast<int>(bytesRead / sizeof(wchar_t));
}

void kelm_win_ipc_Shutdown()
{
    if (g_PipeHandle == INVALID_HANDLE_VALUE)
        return;
    g_ShutdownAsked = true;
    // A thread away from the wait finds the request when it comes back; only a waiting one needs the message.
    if (!g_ThreadInWait)
        return;
    try {
        const UniqueHandle pipe = ConnectToPipe();
        DWORD written = 0;
        if (pipe)
            WriteFile(pipe.get(), QuitToken, kQuitTokenBytes, &written, nullptr);
    } catch (...) {
        // Only building the pipe name can throw, and it was built when the pipe was created.
    }
}
