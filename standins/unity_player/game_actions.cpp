// The pretend game: calls kelm's exports the way the game's managed code does, and records what it saw.
#include "game_actions.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Converts in two passes: the first sizes the output, the second fills it. Empty or unconvertible
// input gives an empty string.
std::wstring Widen(const std::string& text)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// A null pointer becomes "(null)" so the record still shows it. With length -1 the terminator is
// converted too and then popped. With an explicit count, e.g. 5 characters from the pipe buffer,
// exactly those are converted and nothing is popped.
std::string Narrow(const wchar_t* text, int length = -1)
{
    if (text == nullptr)
        return "(null)";
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    if (length < 0 && !out.empty())
        out.pop_back(); // the converted terminator
    return out;
}

// The game reaches the launcher's exports in the main module, as managed code does through P/Invoke.
template <typename Function>
Function KelmExport(const char* name)
{
    // GetModuleHandleW(nullptr) is the host executable, so only its exports are found. A missing
    // export gives nullptr, which each caller checks before calling.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), name)));
}

// Empty until a record command sets it; until then Record drops every line.
std::wstring g_RecordPath;

void Record(const std::string& line)
{
    if (g_RecordPath.empty())
        return;
    // The file is opened and closed for each line in append mode, so lines written so far stay on
    // disk whatever happens later.
    std::ofstream file(std::filesystem::path(g_RecordPath), std::ios::binary | std::ios::app);
    file << line << '\n';
}

std::string Arg(const EngineCommand& command, size_t index)
{
    // A missing argument is an empty string. Commands that pass it to std::stoi then throw, and
    // UnityMain2 turns that into exit code 1.
    return index < command.args.size() ? command.args[index] : std::string();
}

void WaitForDeepLinks(int count)
{
    using Wait = int (*)(wchar_t*, int);
    const auto wait = KelmExport<Wait>("kelm_win_ipc_WaitForNextMessageUtf16");
    if (wait == nullptr) {
        Record("deeplink: no export");
        return;
    }
    for (int i = 0; i < count; ++i) {
        wchar_t buffer[1024];
        // Only a positive count is converted, taking exactly that many characters from the buffer.
        const int received = wait(buffer, 1024);
        Record("deeplink " + std::to_string(received) + ": " +
               (received > 0 ? Narrow(buffer, received) : std::string()));
        // -2 ends the loop once it has been recorded. Other non-positive results are recorded with
        // empty text, and the loop goes on.
        if (received == -2)
            return;
    }
}

} // namespace

bool RunGameCommand(const EngineCommand& command, const EngineEntry& entry, int& exitCode)
{
    const std::string& verb = command.verb;
    if (verb == "record") {
        // Set before any Record call so every line below lands in the new file. With no argument
        // the path is empty and nothing is recorded.
        g_RecordPath = Widen(Arg(command, 0));
        Record("args: " + Narrow(entry.args));
        // Shows whether the host passed its own executable's handle as the instance.
        Record(std::string("instance: ") + (entry.instance == GetModuleHandleW(nullptr) ? "main module" : "other"));
        Record(std::string("previous instance: ") + (entry.previousInstance == nullptr ? "null" : "set"));
        Record("show mode: " + std::to_string(entry.showMode));
        Record("GetCommandLineW: " + Narrow(GetCommandLineW()));
        Record(std::string("GetCommandLineA: ") + GetCommandLineA());
        using Flag = int (*)();
        const auto pipeOn = KelmExport<Flag>("kelm_win_ipc_IsEnabled");
        const auto updatesOn = KelmExport<Flag>("kelm_vpk_IsAvailable");
        Record("kelm_win_ipc_IsEnabled: " + std::to_string(pipeOn ? pipeOn() : -1));
        Record("kelm_vpk_IsAvailable: " + std::to_string(updatesOn ? updatesOn() : -1));
    } else if (verb == "ready") {
        // The temporary stream creates or truncates the file and closes at once; the file's
        // existence is the signal.
        std::ofstream(std::filesystem::path(Widen(Arg(command, 0))), std::ios::binary);
    } else if (verb == "deeplinks") {
        WaitForDeepLinks(std::stoi(Arg(command, 0)));
    } else if (verb == "update-source") {
        using Init = int (*)(int, const char*);
        const auto init = KelmExport<Init>("kelm_vpk_InitializeUpdateSource");
        const std::string location = Arg(command, 1);
        // std::stoi on the kind runs only when the export exists, so a missing export records -1
        // even with a bad kind.
        Record("update-source: " + std::to_string(init ? init(std::stoi(Arg(command, 0)), location.c_str()) : -1));
    } else if (verb == "check-update") {
        using Check = int (*)();
        const auto check = KelmExport<Check>("kelm_vpk_CheckAndDownloadUpdate");
        Record("check-update: " + std::to_string(check ? check() : -1));
    } else if (verb == "apply-update") {
        using Apply = void (*)(int);
        if (const auto apply = KelmExport<Apply>("kelm_vpk_ApplyPendingUpdate"))
            apply(std::stoi(Arg(command, 0)));
        // Recorded whether or not the export was found; the export returns nothing to record.
        Record("apply-update");
    } else if (verb == "shutdown-pipe") {
        using Shutdown = void (*)();
        if (const auto shutdown = KelmExport<Shutdown>("kelm_win_ipc_Shutdown"))
            shutdown();
    } else if (verb == "exit") {
        exitCode = std::stoi(Arg(command, 0));
        // Returning false stops the script, so commands after exit never run.
        return false;
    } else {
        // An unknown verb is recorded and the script goes on.
        Record("unknown command: " + verb);
    }
    return true;
}

int RunUntilClosed(HINSTANCE instance, int showMode)
{
    WNDCLASSW windowClass{};
    // A captureless lambda converts to the window procedure pointer. Destroying the window posts a
    // quit message with 0, which ends the loop below.
    windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM w, LPARAM l) -> LRESULT {
        if (message == WM_DESTROY) {
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcW(window, message, w, l);
    };
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"UnityStandInWindow";
    // The registration's result is not checked. Only a window that cannot be created returns 1.
    RegisterClassW(&windowClass);
    HWND window = CreateWindowW(windowClass.lpszClassName, L"kelm", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 640, 360, nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
        return 1;
    ShowWindow(window, showMode);
    MSG message;
    // The loop ends when GetMessageW returns 0 for the quit message, whose wParam, 0 from
    // PostQuitMessage, becomes the result.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
