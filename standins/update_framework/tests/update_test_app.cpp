// The update tests' own small application: journals its hooks and launches, and can update itself from a folder.
#include "velopack.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "vpk_process.h"
#include "vpk_text.h"

namespace {

// Lines go to the file named by UPDATE_TEST_JOURNAL, appended by every launch in turn.
void Journal(const std::string& line)
{
    wchar_t path[MAX_PATH];
    // Returns 0 when the variable is unset, and the required size (at least MAX_PATH) when the
    // value does not fit. Nothing is journaled in either case.
    const DWORD length = GetEnvironmentVariableW(L"UPDATE_TEST_JOURNAL", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    // Appending in binary mode and closing after each line lets later launches and processes add
    // their lines in turn.
    if (FILE* file = _wfopen(path, L"ab")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

void AfterInstall(void*, const char* version) { Journal(std::string("after-install ") + version); }
void AfterUpdate(void*, const char* version) { Journal(std::string("after-update ") + version); }
void BeforeUpdate(void*, const char* version) { Journal(std::string("before-update ") + version); }
void BeforeUninstall(void*, const char* version) { Journal(std::string("before-uninstall ") + version); }

// Only error-level records reach the journal, which gives lines such as "error --veloapp-install
// needs a version; the launch goes on".
void JournalErrors(void*, const char* level, const char* message)
{
    if (std::string(level) == "error")
        Journal(std::string("error ") + message);
}

// The package content that this copy was installed from, "-" when there is none.
std::string Payload()
{
    // A missing or empty payload.txt beside the executable gives "-", so the 1.0.0 install
    // journals "run -" and the updated copy journals "run 1.1.0".
    std::ifstream file(vpk::RunningExecutable().parent_path() / L"payload.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return text.empty() ? "-" : text;
}

bool UpdateFrom(const std::string& folder)
{
    vpkc_update_source_t* source = vpkc_new_source_file(folder.c_str());
    vpkc_update_manager_t* manager = nullptr;
    if (source == nullptr || !vpkc_new_update_manager_with_source(source, nullptr, nullptr, &manager))
        return false;
    vpkc_update_info_t* update = nullptr;
    // Because of the short-circuit, a download is attempted only when the check reports
    // UPDATE_AVAILABLE.
    const bool downloaded = vpkc_check_for_updates(manager, &update) == UPDATE_AVAILABLE &&
                            vpkc_download_updates(manager, update, nullptr, nullptr);
    vpkc_free_update_info(update);
    vpkc_asset_t* asset = nullptr;
    // The pending asset supplies the version that is journaled and the package that is handed to
    // the apply call.
    if (!downloaded || !vpkc_update_pending_restart(manager, &asset))
        return false;
    // Written before the apply call, so in the journal this line comes before the updater's
    // before-update line.
    Journal(std::string("apply-started ") + asset->version);
    return vpkc_wait_exit_then_apply_updates(manager, asset, false, true, nullptr, 0);
}

}

int wmain(int argc, wchar_t** argv)
{
    // The logger and hooks are registered before vpkc_app_run. Per the lifecycle tests, an
    // argument such as "--veloapp-install 2.0.0" runs its hook there and ends the launch, unless
    // VELOPACK_DEBUG is set or the version is missing.
    vpkc_set_logger(JournalErrors, nullptr);
    vpkc_app_set_hook_after_install(AfterInstall);
    vpkc_app_set_hook_after_update(AfterUpdate);
    vpkc_app_set_hook_before_update(BeforeUpdate);
    vpkc_app_set_hook_before_uninstall(BeforeUninstall);
    vpkc_app_set_auto_apply_on_startup(false);
    vpkc_app_run(nullptr);

    // For example "run - --update-from C:\feed".
    std::string line = "run " + Payload();
    for (int i = 1; i < argc; ++i)
        line += " " + vpk::Narrow(argv[i]);
    Journal(line);
    // Exit code 0 only when the update was handed over for applying; otherwise 1.
    if (argc == 3 && std::wstring(argv[1]) == L"--update-from")
        return UpdateFrom(vpk::Narrow(argv[2])) ? 0 : 1;
    return 0;
}
