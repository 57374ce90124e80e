// Exports of the stand-in framework library: start-up lifecycle, sources, update manager, apply.
#include "velopack.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <cstring>
#include <exception>

#include "vpk_feed.h"
#include "vpk_json.h"
#include "vpk_layout.h"
#include "vpk_log.h"
#include "vpk_packages.h"
#include "vpk_process.h"
#include "vpk_source.h"
#include "vpk_text.h"

namespace fs = std::filesystem;
using namespace vpk;

// Built by vpkc_new_update_manager_with_source from a copy of the caller's source and the install
// found around the running executable. Every manager call reads both.
struct vpkc_update_manager_t {
    vpkc_update_source_t source; // a copy: the caller may free its source
    InstallLayout layout;
};

namespace {

// Pairs the switch that marks a lifecycle launch with the hook name used in log records and with
// the application's callback. The callback stays null until one of the vpkc_app_set_hook_* calls
// sets it.
struct LifecycleHook {
    const wchar_t* argument;
    const char* name;
    vpkc_hook_callback_t callback;
};

// The setters index g_hooks with these slots, so the enum order must match the order of the
// table's rows.
enum HookSlot { kAfterInstall, kAfterUpdate, kBeforeUpdate, kBeforeUninstall };
LifecycleHook g_hooks[] = {
    {L"--veloapp-install", "after-install", nullptr},
    {L"--veloapp-updated", "after-update", nullptr},
    {L"--veloapp-obsolete", "before-update", nullptr},
    {L"--veloapp-uninstall", "before-uninstall", nullptr},
};
// Set by vpkc_app_set_auto_apply_on_startup. RunLifecycle only reads it to log a warning on
// ordinary launches, because nothing here applies updates at start-up.
bool g_autoApplyOnStartup = true;

// The array from CommandLineToArgvW must be released with LocalFree, so argv in RunLifecycle holds
// it through this deleter.
struct LocalFreer {
    void operator()(wchar_t** argv) const { LocalFree(argv); }
};

// No exception may cross into the caller's C code: failures become the call's empty result.
template <class Result, class Body>
Result Guarded(Result fallback, Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& failure) {
        // Logging builds strings and calls the application's callback, and either may throw again.
        // That second failure is swallowed so the noexcept promise holds.
        try {
            Log("error", std::string("unexpected failure: ") + failure.what());
        } catch (...) {
        }
    } catch (...) {
    }
    // Reached after any caught exception. Exceptions not derived from std::exception are dropped
    // without a log record.
    return fallback;
}

// Uses argv[1] to decide whether this is a lifecycle launch. If it is, runs the matching hook with
// argv[2] as the version and ends the process. Example: app.exe --veloapp-updated 1.2.0 calls the
// after-update callback with "1.2.0", then ExitProcess(0), unless VELOPACK_DEBUG is set.
void RunLifecycle(void* user_data)
{
    Log("trace", "app_run with command line " + Narrow(GetCommandLineW()));
    int argc = 0;
    // A null argv fails the test in the loop below, so no row is chosen and the launch counts as
    // ordinary.
    const std::unique_ptr<wchar_t*, LocalFreer> argv(CommandLineToArgvW(GetCommandLineW(), &argc));
    const LifecycleHook* hook = nullptr;
    // The switches are all distinct, so at most one row can match even though the loop does not
    // stop early.
    for (const LifecycleHook& candidate : g_hooks) {
        if (argv && argc >= 2 && std::wcscmp(argv.get()[1], candidate.argument) == 0)
            hook = &candidate;
    }
    if (hook == nullptr) {
        Log("debug", "not a lifecycle launch");
        if (g_autoApplyOnStartup)
            Log("warn", "this framework never applies updates at start-up");
        return;
    }
    // A switch without a version runs no hook and lets the application start normally.
    if (argc < 3) {
        Log("error", Narrow(hook->argument) + " needs a version; the launch goes on");
        return;
    }
    const std::string version = Narrow(argv.get()[2]);
    Log("info", std::string("running the ") + hook->name + " hook for version " + version);
    // A hook without a callback is still logged and still ends the process below.
    if (hook->callback != nullptr)
        hook->callback(user_data, version.c_str());
    // With nullptr and 0, the call only reports the size the value needs, which is non-zero when
    // the variable exists. When it does, the process stays alive after the hook.
    if (GetEnvironmentVariableW(L"VELOPACK_DEBUG", nullptr, 0) != 0) {
        Log("info", "VELOPACK_DEBUG is set: the lifecycle launch goes on");
        return;
    }
    // Ends the lifecycle launch with exit code 0 without returning, so the application's code
    // after vpkc_app_run never runs.
    ExitProcess(0);
}

vpkc_update_source_t* NewSource(vpkc_update_source_t::Kind kind, const char* location)
{
    if (location == nullptr || location[0] == '\0') {
        Log("error", "an update source needs a location");
        return nullptr;
    }
    const std::string text = location;
    std::error_code ec;
    const bool usable = kind == vpkc_update_source_t::Kind::Folder
                            ? fs::is_directory(fs::u8path(text), ec)
                            : text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
    if (!usable) {
        Log("error", "\"" + text + "\" is no " +
                         (kind == vpkc_update_source_t::Kind::Folder ? "existing folder" : "http:// or https:// address"));
        return nullptr;
    }
    return new vpkc_update_source_t{kind, text};
}

// Uses malloc so the strings can be released with std::free in ClearAsset. An allocation failure
// throws and ends in Guarded's fallback.
char* CopyText(const std::string& text)
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr)
        throw std::bad_alloc();
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

void FillAsset(vpkc_asset_t& asset, const std::string& package_id, const Release& release)
{
    asset.package_id = CopyText(package_id);
    asset.version = CopyText(release.version_text);
    asset.file_name = CopyText(release.file_name);
    asset.sha256 = CopyText(release.sha256);
    asset.size = release.size;
}

// free ignores null pointers and the reset zeroes every field, so clearing the same record twice
// does no harm.
void ClearAsset(vpkc_asset_t& asset)
{
    for (char* text : {asset.package_id, asset.version, asset.file_name, asset.sha256})
        std::free(text);
    asset = {};
}

// Rebuilds a feed entry from the caller's record and parses it again. This way a record coming
// from C code passes the same checks as the feed: a semantic version, a plain file name and 64
// lower-case hex digits. package_id is not needed, and any other missing string gives null.
std::optional<Release> ReleaseOfAsset(const vpkc_asset_t& asset)
{
    if (asset.version == nullptr || asset.file_name == nullptr || asset.sha256 == nullptr)
        return std::nullopt;
    const nlohmann::json entry = {
        {"version", asset.version}, {"file", asset.file_name}, {"size", asset.size}, {"sha256", asset.sha256}};
    std::string error;
    return ParseRelease(entry.dump(), error);
}

// Reads the feed from the manager's source, keeping at most kMaxSmallFileSize bytes, and compares
// its newest release with the installed manifest version. Only the UPDATE_AVAILABLE result writes
// *update, with a record the caller frees through vpkc_free_update_info.
vpkc_update_check_t CheckForUpdates(vpkc_update_manager_t& manager, vpkc_update_info_t** update)
{
    Log("info", "checking for updates at " + manager.source.location);
    std::string text, error;
    const ByteSink collect = [&text](const char* data, size_t size) {
        // Example: with 1,048,000 bytes held, a 1,000-byte chunk would make 1,049,000, above the
        // 1,048,576 limit. The sink refuses it and the fetch fails.
        if (text.size() + size > kMaxSmallFileSize)
            return false;
        text.append(data, size);
        return true;
    };
    if (!FetchFromSource(manager.source, kFeedFileName, collect, error)) {
        Log("error", "cannot read the release feed: " + error);
        return UPDATE_ERROR;
    }
    const std::optional<std::vector<Release>> releases = ParseFeed(text, error);
    if (!releases) {
        Log("error", "the release feed is unreadable: " + error);
        return UPDATE_ERROR;
    }
    // An empty list is reported separately from a list whose releases are all at or below the
    // installed version.
    if (releases->empty()) {
        Log("info", "the release feed lists no release");
        return REMOTE_IS_EMPTY;
    }
    const AppManifest& app = manager.layout.manifest;
    const Release* newest = NewestAbove(*releases, app.version);
    if (newest == nullptr) {
        Log("info", "no release above " + app.version_text);
        return NO_UPDATE_AVAILABLE;
    }
    // The unique_ptr frees the record if filling it throws. Ownership passes to the caller only
    // after every string is copied.
    auto info = std::make_unique<vpkc_update_info_t>();
    FillAsset(info->target_full_release, app.id, *newest);
    *update = info.release();
    Log("info", "update available: " + newest->version_text);
    return UPDATE_AVAILABLE;
}

}

extern "C" {

VPKC_API void vpkc_set_logger(vpkc_log_callback_t cb_log, void* p_user_data)
{
    SetLogger(cb_log, p_user_data);
}

VPKC_API void vpkc_app_set_hook_after_install(vpkc_hook_callback_t cb)
{
    g_hooks[kAfterInstall].callback = cb;
}

VPKC_API void vpkc_app_set_hook_after_update(vpkc_hook_callback_t cb)
{
    g_hooks[kAfterUpdate].callback = cb;
}

VPKC_API void vpkc_app_set_hook_before_update(vpkc_hook_callback_t cb)
{
    g_hooks[kBeforeUpdate].callback = cb;
}

VPKC_API void vpkc_app_set_hook_before_uninstall(vpkc_hook_callback_t cb)
{
    g_hooks[kBeforeUninstall].callback = cb;
}

VPKC_API void vpkc_app_set_auto_apply_on_startup(bool auto_apply)
{
    g_autoApplyOnStartup = auto_apply;
}

// Call this early in start-up. A lifecycle launch does not return from here unless VELOPACK_DEBUG
// is set or a failure is caught. The int result exists only to fit Guarded.
VPKC_API void vpkc_app_run(void* p_user_data)
{
    Guarded(0, [&] {
        RunLifecycle(p_user_data);
        return 0;
    });
}

VPKC_API vpkc_update_source_t* vpkc_new_source_http_url(const char* psz_url)
{
    return Guarded<vpkc_update_source_t*>(nullptr, [&] { return NewSource(vpkc_update_source_t::Kind::Http, psz_url); });
}

VPKC_API vpkc_update_source_t* vpkc_new_source_file(const char* psz_folder)
{
    return Guarded<vpkc_update_source_t*>(nullptr,
                                          [&] { return NewSource(vpkc_update_source_t::Kind::Folder, psz_folder); });
}

VPKC_API void vpkc_free_source(vpkc_update_source_t* p_source)
{
    delete p_source;
}

// The manager copies *p_source, so the caller may free the source right afterwards. Options and
// locator must be null, and passing either fails. The install is found from the running
// executable, so this fails outside a root\current layout that has a manifest and an updater.
VPKC_API bool vpkc_new_update_manager_with_source(vpkc_update_source_t* p_source, const vpkc_update_options_t* p_options,
                                                  const vpkc_locator_config_t* p_locator,
                                                  vpkc_update_manager_t** p_manager)
{
    return Guarded(false, [&] {
        if (p_source == nullptr || p_manager == nullptr || p_options != nullptr || p_locator != nullptr) {
            Log("error", "an update manager needs a source and takes no options or locator");
            return false;
        }
        std::string error;
        std::optional<InstallLayout> layout = LocateInstall(RunningExecutable(), error);
        if (!layout) {
            Log("error", "cannot create an update manager: " + error);
            return false;
        }
        Log("info", "update manager for " + layout->manifest.id + " " + layout->manifest.version_text);
        *p_manager = new vpkc_update_manager_t{*p_source, std::move(*layout)};
        return true;
    });
}

// Reports the newest downloaded package above the installed version whose file still matches its
// release record. On true the caller owns *p_asset. On false *p_asset is left untouched.
VPKC_API bool vpkc_update_pending_restart(vpkc_update_manager_t* p_manager, vpkc_asset_t** p_asset)
{
    return Guarded(false, [&] {
        if (p_manager == nullptr || p_asset == nullptr)
            return false;
        const InstallLayout& layout = p_manager->layout;
        const std::optional<Release> pending = FindPendingPackage(layout.packages, layout.manifest.version);
        if (!pending)
            return false;
        auto asset = std::make_unique<vpkc_asset_t>();
        FillAsset(*asset, layout.manifest.id, *pending);
        *p_asset = asset.release();
        Log("debug", "downloaded update " + pending->version_text + " waits to be applied");
        return true;
    });
}

// *p_update is set to null first, so every result other than UPDATE_AVAILABLE leaves it null,
// including a caught exception.
VPKC_API vpkc_update_check_t vpkc_check_for_updates(vpkc_update_manager_t* p_manager, vpkc_update_info_t** p_update)
{
    return Guarded(UPDATE_ERROR, [&] {
        if (p_manager == nullptr || p_update == nullptr) {
            Log("error", "checking for updates needs a manager");
            return UPDATE_ERROR;
        }
        *p_update = nullptr;
        return CheckForUpdates(*p_manager, p_update);
    });
}

// Revalidates the caller's record through ReleaseOfAsset, then downloads into the manager's
// packages folder. True means the file was stored with a matching size and SHA-256, together with
// its release record.
VPKC_API bool vpkc_download_updates(vpkc_update_manager_t* p_manager, vpkc_update_info_t* p_update,
                                    vpkc_progress_callback_t cb_progress, void* p_user_data)
{
    return Guarded(false, [&] {
        const std::optional<Release> release =
            p_manager && p_update ? ReleaseOfAsset(p_update->target_full_release) : std::nullopt;
        if (!release) {
            Log("error", "downloading needs a manager and a complete update record");
            return false;
        }
        ProgressFn progress;
        if (cb_progress != nullptr)
            progress = [=](size_t percent) { cb_progress(p_user_data, percent); };
        std::string error;
        if (!DownloadPackage(p_manager->source, p_manager->layout.packages, *release, progress, error)) {
            Log("error", "download failed: " + error);
            return false;
        }
        Log("info", "downloaded and verified " + release->file_name);
        return true;
    });
}

// Accepts null. The strings are freed first, because deleting the record alone would leave them
// allocated.
VPKC_API void vpkc_free_update_info(vpkc_update_info_t* p_update)
{
    if (p_update == nullptr)
        return;
    ClearAsset(p_update->target_full_release);
    delete p_update;
}

VPKC_API bool vpkc_wait_exit_then_apply_updates(vpkc_update_manager_t* p_manager, const vpkc_asset_t* p_asset,
                                                bool silent, bool restart, char** p_restart_args,
                                                size_t restart_args_count)
{
    // The stand-in updater shows no window, so silent changes nothing.
    (void)silent;
    return Guarded(false, [&] {
        const std::optional<Release> release = p_manager && p_asset ? ReleaseOfAsset(*p_asset) : std::nullopt;
        if (!release) {
            Log("error", "applying needs a manager and a complete asset");
            return false;
        }
        const InstallLayout& layout = p_manager->layout;
        std::vector<std::wstring> arguments = {L"apply", L"--wait-pid", std::to_wstring(GetCurrentProcessId()),
                                               L"--package", (layout.packages / Widen(release->file_name)).wstring()};
        if (restart)
            arguments.push_back(L"--restart");
        // "--" is added only when there are arguments to pass on, and it marks where they begin.
        if (restart_args_count > 0)
            arguments.push_back(L"--");
        for (size_t i = 0; i < restart_args_count; ++i)
            arguments.push_back(Widen(p_restart_args[i] ? p_restart_args[i] : ""));
        if (!StartProcess(layout.updater, arguments, layout.root)) {
            Log("error", "cannot start the updater " + layout.updater.u8string());
            return false;
        }
        Log("info", "the updater applies " + release->version_text + " once this process has exited");
        return true;
    });
}

}
