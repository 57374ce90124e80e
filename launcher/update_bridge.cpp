// Update exports over the framework's flat API; the manager, its source and the pending package live until exit.
#include "update_bridge.h"

#include "launcher_log.h"

#include <velopack.h>
#include <windows.h>

#include <cstring>

bool g_VpkAvailable = false;
bool g_VpkLogDebug = false;
bool g_VpkLogTrace = false;
vpkc_update_manager_t* g_VpkManager = nullptr;
vpkc_asset_t* g_VpkPendingAsset = nullptr;

namespace {

constexpr int kWebFeed = 1;
constexpr int kLocalFolder = 2;

} // namespace

int kelm_vpk_IsAvailable()
{
    return g_VpkAvailable ? 1 : 0;
}

int kelm_vpk_InitializeUpdateSource(int kind, const char* location)
{
    vpkc_update_source_t* source = nullptr;
    if (kind == kWebFeed)
        source = vpkc_new_source_http_url(location);
    else if (kind == kLocalFolder)
        source = vpkc_new_source_file(location);
    if (source == nullptr)
        return 0;
    if (!vpkc_new_update_manager_with_source(source, nullptr, nullptr, &g_VpkManager)) {
        vpkc_free_source(source);
        return 0;
    }
    // The source stays alive with the manager that uses it.
    vpkc_asset_t* pending = nullptr;
    if (vpkc_update_pending_restart(g_VpkManager, &pending) && pending != nullptr)
        g_VpkPendingAsset = pending;
    return 1;
}

int kelm_vpk_CheckAndDownloadUpdate()
{
    if (g_VpkPendingAsset != nullptr)
        return 1;
    if (g_VpkManager == nullptr)
        return 0;
    vpkc_update_info_t* update = nullptr;
    const vpkc_update_check_t code = vpkc_check_for_updates(g_VpkManager, &update);
    // Only the low byte of the result code counts.
    if ((static_cast<int>(code) & 0xFF) != UPDATE_AVAILABLE) {
        if (update != nullptr)
            vpkc_free_update_info(update);
        return 0;
    }
    if (update == nullptr)
        return 0;
    if (vpkc_download_updates(g_VpkManager, update, nullptr, nullptr))
        vpkc_update_pending_restart(g_VpkManager, &g_VpkPendingAsset);
    vpkc_free_update_info(update);
    return g_VpkPendingAsset != nullptr ? 1 : 0;
}

void kelm_vpk_ApplyPendingUpdate(int restart)
{
    if (g_VpkManager == nullptr || g_VpkPendingAsset == nullptr)
        return;
    vpkc_wait_exit_then_apply_updates(g_VpkManager, g_VpkPendingAsset, false, restart != 0, nullptr, 0);
}

int kelm_vpk_AbortDownload()
{
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}

void VelopackLogCallback(void*, const char* level, const char* message)
{
    if (level == nullptr || message == nullptr)
        return;
    // Exact, case-sensitive matches: "Debug" or "debugger" is always written.
    if (!g_VpkLogDebug && std::strcmp(level, "debug") == 0)
        return;
    if (!g_VpkLogTrace && std::strcmp(level, "trace") == 0)
        return;
    // The framework calls in from its own threads: nothing may be thrown back into it.
    try {
        LogWrite("velopack", level, message);
    } catch (...) {
    }
}
