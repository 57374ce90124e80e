// kelm's start-up sequence, run on the main thread before the engine exists.
#include "launcher_startup.h"

#include "command_line_hooks.h"
#include "command_line_rework.h"
#include "launcher_log.h"
#include "single_instance_pipe.h"
#include "text_encoding.h"
#include "update_bridge.h"
#include "url_protocol.h"

#include <function_hooks.h>
#include <shellapi.h>
#include <velopack.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

// Kernel32 has it; MinGW's headers do not declare it.
extern "C" LONG WINAPI GetCurrentPackageFullName(UINT32* length, PWSTR fullName);

PackageQuery g_QueryCurrentPackage = GetCurrentPackageFullName;

namespace {

constexpr LONG kNoPackage = 15700; // APPMODEL_ERROR_NO_PACKAGE

void LogInfo(const char* channel, const char* message)
{
    LogWrite(channel, "info", message);
}

// A packaged app reports a too-small buffer; only "no package" means the update framework is ours to run.
bool RunsWithoutPackage()
{
    UINT32 length = 0;
    return g_QueryCurrentPackage(&length, nullptr) == kNoPackage;
}

// Installer and updater launches end inside vpkc_app_run, after their lifecycle hook.
void RunUpdateFrameworkStartup()
{
    g_VpkAvailable = true;
    LogInfo("velopack", "vpk setup begin");
    vpkc_set_logger(VelopackLogCallback, nullptr);
    g_VpkLogDebug = CommandLineHasArg(L"-evpk-log-debug");
    g_VpkLogTrace = CommandLineHasArg(L"-evpk-log-trace");
    vpkc_app_set_hook_before_update(OnAppUninstallingOrReplaced);
    vpkc_app_set_hook_before_uninstall(OnAppUninstallingOrReplaced);
    vpkc_app_set_hook_after_update(OnAppInstalledOrUpdated);
    vpkc_app_set_hook_after_install(OnAppInstalledOrUpdated);
    vpkc_app_set_auto_apply_on_startup(false);
    vpkc_app_run(nullptr);
    LogInfo("velopack", "vpk run end");
}

struct LocalFreer {
    void operator()(wchar_t** block) const { LocalFree(block); }
};

// The arguments as Windows splits the whole command line, program path first; empty when it cannot.
struct SplitCommandLine {
    SplitCommandLine() : arguments(CommandLineToArgvW(GetCommandLineW(), &count))
    {
        if (!arguments)
            count = 0;
    }
    int count = 0;
    std::unique_ptr<wchar_t*, LocalFreer> arguments;
};

// Another copy owns the pipe: hand it our first argument (the deep link) and end. Nothing after that decision
// may start the engine, so no failure leaves here. A launch that could not deliver keeps its log, which says so.
[[noreturn]] void ForwardToRunningCopyAndExit(const char* refusal) noexcept
{
    bool delivered = false;
    try {
        LogInfo("winipc", refusal);
        const SplitCommandLine split;
        delivered = SendPipeMessage(split.count >= 2 ? split.arguments.get()[1] : L"", true);
        if (delivered && !CommandLineHasArg(L"-keep-deeplink-launch-log"))
            DeleteLauncherLog();
    } catch (...) {
    }
    ExitProcess(0);
}

void EnforceSingleInstance()
{
    if (CommandLineHasArg(L"-no-single-instance")) {
        LogInfo("winipc", "single inspace mode disabled");
        return;
    }
    const DWORD error = CreateSingleInstancePipe();
    if (error == ERROR_SUCCESS) {
        LogInfo("winipc", "Spawned pipe server");
        return;
    }
    char line[1024];
    std::snprintf(line, sizeof line, "Spawn pipe server failed error=%lu", error);
    if (error == ERROR_ACCESS_DENIED)
        ForwardToRunningCopyAndExit(line);
    LogInfo("winipc", line);
}

// The narrow copy through the runtime's conversion in its default locale; a unit it cannot represent
// becomes '?', so the copy keeps the line's shape. Null when there is no memory for it.
char* NarrowCopy(const wchar_t* line)
{
    const size_t size = 2 * std::wcslen(line) + 1;
    char* narrow = new (std::nothrow) char[size]();
    if (narrow == nullptr)
        return nullptr;
    size_t used = 0;
    for (const wchar_t* unit = line; *unit != L'\0'; ++unit) {
        char bytes[MB_LEN_MAX];
        int length = std::wctomb(bytes, *unit);
        if (length < 0) {
            bytes[0] = '?';
            length = 1;
        }
        if (used + static_cast<size_t>(length) >= size)
            break;
        std::memcpy(narrow + used, bytes, static_cast<size_t>(length));
        used += static_cast<size_t>(length);
    }
    return narrow;
}

template <typename Function>
LONG AttachHook(Function* real, Function hooked)
{
    DetourTransactionBegin();
    DetourUpdateThread(GetCurrentThread());
    DetourAttach(reinterpret_cast<PVOID*>(real), reinterpret_cast<PVOID>(hooked));
    return DetourTransactionCommit();
}

// The engine gets the reworked line only when both hooks went in; the line is held for the rest of the
// process either way, since a hook that did go in keeps returning it.
void ReworkEngineArguments(wchar_t** arguments)
{
    const wchar_t* starting = *arguments != nullptr ? *arguments : L"";
    const size_t length = std::wcslen(starting);
    std::unique_ptr<wchar_t[]> reworked(new (std::nothrow) wchar_t[length + 1]);
    BackupPreviousLogFile(starting);
    // Without memory for the copy there is no rework: the engine gets the starting arguments.
    if (!reworked)
        return;
    std::wmemcpy(reworked.get(), starting, length + 1);
    if (std::unique_ptr<wchar_t[]> unique = ApplyUniqueLogsArgs(reworked.get()))
        reworked = std::move(unique);
    if (std::wcscmp(reworked.get(), starting) == 0)
        return;

    wchar_t* const line = reworked.release();
    if (InstallCommandLineHooks(line))
        *arguments = line;
}

} // namespace

bool InstallCommandLineHooks(wchar_t* line)
{
    g_CmdLineW = line;
    g_CmdLineA = NarrowCopy(line);
    const LONG wideCommit = AttachHook(&Real_GetCommandLineW, HookedGetCommandLineW);
    const LONG narrowCommit = AttachHook(&Real_GetCommandLineA, HookedGetCommandLineA);
    return wideCommit == NO_ERROR && narrowCommit == NO_ERROR;
}

bool CommandLineHasArg(const wchar_t* text)
{
    // Only an argument of its own counts: text inside a deep link must not switch launcher options.
    const SplitCommandLine split;
    for (int i = 1; i < split.count; ++i)
        if (std::wcscmp(split.arguments.get()[i], text) == 0)
            return true;
    return false;
}

void SetupLauncher(wchar_t** arguments)
{
    OpenLauncherLog();
    LogInfo("common", WideToUtf8(GetCommandLineW()).c_str());
    if (RunsWithoutPackage())
        RunUpdateFrameworkStartup();
    EnforceSingleInstance();
    ReworkEngineArguments(arguments);
}
