// The game's update exports over the update framework, and the callback that brings its records into the launcher log.
#pragma once

struct vpkc_update_manager_t;
struct vpkc_asset_t;

// Set by start-up: the framework is in use (not a packaged app), and which of its chatty levels to log.
extern bool g_VpkAvailable;
extern bool g_VpkLogDebug;
extern bool g_VpkLogTrace;
// Made by the exports and kept, never freed, until the process ends.
extern vpkc_update_manager_t* g_VpkManager;
extern vpkc_asset_t* g_VpkPendingAsset;

// 1 when start-up ran the framework, else 0.
extern "C" __declspec(dllexport) int kelm_vpk_IsAvailable();

// kind 1: web feed at location; kind 2: local folder. 1 when an update manager was made, else 0.
extern "C" __declspec(dllexport) int kelm_vpk_InitializeUpdateSource(int kind, const char* location);

// Checks and downloads, blocking the caller. 1 when a downloaded update waits to be applied, else 0.
extern "C" __declspec(dllexport) int kelm_vpk_CheckAndDownloadUpdate();

// Hands the pending update to the framework's updater, which applies it once this process has exited.
extern "C" __declspec(dllexport) void kelm_vpk_ApplyPendingUpdate(int restart);

// Ends this process at once with exit code 0; returns 0 only if the system refuses.
extern "C" __declspec(dllexport) int kelm_vpk_AbortDownload();

// The framework's log callback: "debug" records only under -evpk-log-debug, "trace" only under -evpk-log-trace.
void VelopackLogCallback(void* userData, const char* level, const char* message);
