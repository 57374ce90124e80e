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
// waiting thread when the quit message arrives; other game threads only read it, so no lock.
std::atomic<HANDLE> g_PipeHandle{INVALID_HANDLE_VALUE};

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

// Five attempts 50 ms apart while the pipe is missing or busy between two waits; any other error ends them.
UniqueHandle ConnectToPipe()
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        UniqueHandle pipe = OwnHandle(CreateFileW(GetPipeName().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (pipe)
            return pipe;
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PIPE_BUSY)
            break;
        Sleep(50);
    }
    return nullptr;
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

const std::wstring& GetPipeName()
{
    static const std::wstring name = BuildPipeName();
    return name;
}

DWORD CreateSingleInstancePipe()
{
    const HANDLE pipe = CreateNamedPipeW(GetPipeName().c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 1024,
                                         1024, 0, nullptr);
    const DWORD error = pipe == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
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
    return true;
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
    if (!ConnectNamedPipe(pipe, nullptr) && !ClientCameBeforeTheWait(GetLastError()))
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
    if (whole && bytesRead == kQuitTokenBytes && memcmp(buffer, QuitToken, kQuitTokenBytes) == 0) {
        CloseHandle(g_PipeHandle.exchange(INVALID_HANDLE_VALUE));
        return -2;
    }
    return static_cast<int>(bytesRead / sizeof(wchar_t));
}

void kelm_win_ipc_Shutdown()
{
    if (g_PipeHandle == INVALID_HANDLE_VALUE)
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
