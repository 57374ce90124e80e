/* Flat C interface of the install-and-update framework's native library (stand-in). */
#pragma once
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef VPKC_BUILDING_LIBRARY
#define VPKC_API __declspec(dllexport)
#else
#define VPKC_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vpkc_update_source_t vpkc_update_source_t;
typedef struct vpkc_update_manager_t vpkc_update_manager_t;
/* Only null is accepted for these two: the install is located from the running executable. */
typedef struct vpkc_update_options_t vpkc_update_options_t;
typedef struct vpkc_locator_config_t vpkc_locator_config_t;

/* One release package. Texts are UTF-8, owned by the record. */
typedef struct vpkc_asset_t {
    char* package_id;
    char* version;
    char* file_name;
    char* sha256; /* lower-case hex */
    uint64_t size;
} vpkc_asset_t;

typedef struct vpkc_update_info_t {
    vpkc_asset_t target_full_release;
} vpkc_update_info_t;

typedef enum vpkc_update_check_t {
    UPDATE_ERROR = -1,
    UPDATE_AVAILABLE = 0,
    NO_UPDATE_AVAILABLE = 1,
    REMOTE_IS_EMPTY = 2
} vpkc_update_check_t;

/* Levels are "error", "warn", "info", "debug" and "trace". */
typedef void (*vpkc_log_callback_t)(void* p_user_data, const char* psz_level, const char* psz_message);
typedef void (*vpkc_hook_callback_t)(void* p_user_data, const char* psz_app_version);
typedef void (*vpkc_progress_callback_t)(void* p_user_data, size_t progress_percent);

VPKC_API void vpkc_set_logger(vpkc_log_callback_t cb_log, void* p_user_data);

/* Start-up: lifecycle launches run their hook and end the process (see README.md). */
VPKC_API void vpkc_app_set_hook_after_install(vpkc_hook_callback_t cb);
VPKC_API void vpkc_app_set_hook_before_uninstall(vpkc_hook_callback_t cb);
VPKC_API void vpkc_app_set_hook_before_update(vpkc_hook_callback_t cb);
VPKC_API void vpkc_app_set_hook_after_update(vpkc_hook_callback_t cb);
VPKC_API void vpkc_app_set_auto_apply_on_startup(bool auto_apply);
VPKC_API void vpkc_app_run(void* p_user_data);

/* Sources: null on failure (a null location included). */
VPKC_API vpkc_update_source_t* vpkc_new_source_http_url(const char* psz_url);
VPKC_API vpkc_update_source_t* vpkc_new_source_file(const char* psz_folder);
VPKC_API void vpkc_free_source(vpkc_update_source_t* p_source);

/* Fails, storing nothing, when the running executable is not an installed app. */
VPKC_API bool vpkc_new_update_manager_with_source(vpkc_update_source_t* p_source, const vpkc_update_options_t* p_options,
                                                  const vpkc_locator_config_t* p_locator,
                                                  vpkc_update_manager_t** p_manager);
/* True with a new asset record when a verified package newer than the running version waits. */
VPKC_API bool vpkc_update_pending_restart(vpkc_update_manager_t* p_manager, vpkc_asset_t** p_asset);
VPKC_API vpkc_update_check_t vpkc_check_for_updates(vpkc_update_manager_t* p_manager, vpkc_update_info_t** p_update);
VPKC_API bool vpkc_download_updates(vpkc_update_manager_t* p_manager, vpkc_update_info_t* p_update,
                                    vpkc_progress_callback_t cb_progress, void* p_user_data);
VPKC_API void vpkc_free_update_info(vpkc_update_info_t* p_update);
/* Starts the updater, which applies the package once this process has exited. */
VPKC_API bool vpkc_wait_exit_then_apply_updates(vpkc_update_manager_t* p_manager, const vpkc_asset_t* p_asset,
                                                bool silent, bool restart, char** p_restart_args,
                                                size_t restart_args_count);

#ifdef __cplusplus
}
#endif
