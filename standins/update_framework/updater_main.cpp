// Update.exe: applies a downloaded package once the application has exited (see README.md).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "vpk_handles.h"
#include "vpk_layout.h"
#include "vpk_process.h"
#include "vpk_text.h"
#include "vpk_zip.h"

namespace fs = std::filesystem;
using namespace vpk;

namespace {

// Each hook launch gets 60 seconds.
constexpr DWORD kHookLaunchTimeoutMs = 60000;

// Filled by ParseRequest. wait_pid stays 0 when not given, and restart_arguments holds everything
// after "--".
struct ApplyRequest {
    DWORD wait_pid = 0;
    fs::path package;
    bool restart = false;
    std::vector<std::wstring> restart_arguments;
};

// The updater has no window: its progress goes to Update.log beside it.
class UpdaterLog {
public:
    // Opened for appending, so runs accumulate. If the file cannot be opened, Write does nothing.
    explicit UpdaterLog(const fs::path& root) : m_file(OpenFile((root / L"Update.log").c_str(), L"ab")) {}

    void Write(const std::string& line)
    {
        if (m_file) {
            // Each line is flushed at once, so the log keeps everything written before an abrupt
            // end.
            std::fprintf(m_file.get(), "%s\r\n", line.c_str());
            std::fflush(m_file.get());
        }
    }

private:
    UniqueFile m_file;
};

// Expects "apply" first, then options in any order. For example "apply --wait-pid 42 --package
// C:\p.zip --restart -- a b" gives pid 42, a restart and arguments {a, b}. An unknown option, or a
// value option given last, fails; so does a missing package.
bool ParseRequest(int argc, wchar_t** argv, ApplyRequest& request)
{
    if (argc < 2 || std::wcscmp(argv[1], L"apply") != 0)
        return false;
    for (int i = 2; i < argc; ++i) {
        const std::wstring option = argv[i];
        if (option == L"--wait-pid" && i + 1 < argc)
            request.wait_pid = std::wcstoul(argv[++i], nullptr, 10);
        else if (option == L"--package" && i + 1 < argc)
            request.package = argv[++i];
        else if (option == L"--restart")
            request.restart = true;
        else if (option == L"--") {
            request.restart_arguments.assign(argv + i + 1, argv + argc);
            break;
        } else
            return false;
    }
    return !request.package.empty();
}

void WaitForExit(DWORD pid)
{
    // If the process cannot be opened, for example because it has already ended, this returns at
    // once. Otherwise it waits without a time limit.
    const UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
    if (process)
        WaitForSingleObject(process.get(), INFINITE);
}

void RunHookLaunch(UpdaterLog& log, const fs::path& exe, const wchar_t* argument, const std::string& version)
{
    log.Write("starting " + exe.u8string() + " " + Narrow(argument) + " " + version);
    // For example "app.exe --veloapp-obsolete 1.0.0", started in the executable's folder.
    const UniqueHandle process = StartProcess(exe, {argument, Widen(version)}, exe.parent_path());
    // A hook that fails or takes too long is only logged; the apply goes on.
    if (!process || WaitForSingleObject(process.get(), kHookLaunchTimeoutMs) != WAIT_OBJECT_0)
        log.Write("the launch did not start or did not end in time");
}

bool Apply(UpdaterLog& log, const fs::path& root, const ApplyRequest& request)
{
    const fs::path app = root / kAppFolderName;
    // concat extends the folder's own name, giving "current.new" and "current.old" beside it.
    const fs::path staging = fs::path(app).concat(L".new");
    const fs::path previous = fs::path(app).concat(L".old");
    std::string error;
    std::error_code ec;
    const std::optional<AppManifest> old_app = ReadManifest(app, error);
    if (!old_app) {
        log.Write("no installed app: " + error);
        return false;
    }
    // Unpack first: a damaged package then changes nothing, not even the old version's registrations.
    fs::remove_all(staging, ec);
    const bool unpacked = ExtractZip(request.package, staging, error);
    const std::optional<AppManifest> new_app = unpacked ? ReadManifest(staging, error) : std::nullopt;
    // The package is rejected if it has no readable manifest, has another app id, or lacks the
    // manifest's executable.
    if (!new_app || new_app->id != old_app->id || !fs::is_regular_file(staging / fs::u8path(new_app->exe), ec)) {
        log.Write("unusable package " + request.package.u8string() + ": " +
                  (new_app ? "another app or no executable" : error));
        fs::remove_all(staging, ec);
        return false;
    }
    // The old version's hook runs while its files are still in place.
    RunHookLaunch(log, app / fs::u8path(old_app->exe), L"--veloapp-obsolete", old_app->version_text);
    // MoveFileW fails when the target exists, so an older set-aside copy is removed first.
    fs::remove_all(previous, ec);
    if (!MoveFileW(app.c_str(), previous.c_str())) {
        log.Write("cannot move the old version aside, error " + std::to_string(GetLastError()));
        fs::remove_all(staging, ec);
        return false;
    }
    if (!MoveFileW(staging.c_str(), app.c_str())) {
        log.Write("cannot move the new version in, error " + std::to_string(GetLastError()));
        // Moves the old version back so the install keeps a working folder.
        MoveFileW(previous.c_str(), app.c_str());
        fs::remove_all(staging, ec);
        return false;
    }
    fs::remove_all(previous, ec);
    const fs::path new_exe = app / fs::u8path(new_app->exe);
    RunHookLaunch(log, new_exe, L"--veloapp-updated", new_app->version_text);
    log.Write("updated " + old_app->version_text + " to " + new_app->version_text);
    // The restart is started in the app folder with the requested arguments. A failed restart is
    // logged, but the apply still counts as done.
    if (request.restart && !StartProcess(new_exe, request.restart_arguments, app))
        log.Write("cannot restart " + new_exe.u8string());
    return true;
}

}

int wmain(int argc, wchar_t** argv)
{
    // Update.exe's own folder is the install root that holds the app folder and Update.log.
    const fs::path root = RunningExecutable().parent_path();
    UpdaterLog log(root);
    ApplyRequest request;
    if (!ParseRequest(argc, argv, request)) {
        log.Write("usage: Update.exe apply --wait-pid <pid> --package <file> [--restart] [-- <restart arguments>]");
        // Exit code 2 for a bad command line, kept apart from 1 for a failed apply.
        return 2;
    }
    // Waits for the application to exit so its folder can be moved.
    WaitForExit(request.wait_pid);
    try {
        return Apply(log, root, request) ? 0 : 1;
    } catch (const std::exception& failure) {
        log.Write(std::string("update failed: ") + failure.what());
        return 1;
    }
}
