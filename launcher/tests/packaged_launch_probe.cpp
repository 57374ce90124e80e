// kelm's start-up as a packaged install runs it, which Wine cannot: the package query reports the buffer
// as too small unless KELM_PROBE_REAL_PACKAGE_QUERY is set. Exit code 100 + the update framework's flags
// (1 available, as kelm_vpk_IsAvailable reports it to the game; 2 debug records, 4 trace records) once
// start-up returns.
#include "launcher_startup.h"
#include "update_bridge.h"

#include <windows.h>

namespace {

LONG WINAPI PackagedInstall(UINT32* length, PWSTR)
{
    *length = 64;
    return ERROR_INSUFFICIENT_BUFFER;
}

} // namespace

int main()
{
    if (GetEnvironmentVariableW(L"KELM_PROBE_REAL_PACKAGE_QUERY", nullptr, 0) == 0)
        g_QueryCurrentPackage = PackagedInstall;
    wchar_t noArguments[] = L"";
    wchar_t* arguments = noArguments;
    SetupLauncher(&arguments);
    return 100 + kelm_vpk_IsAvailable() + (g_VpkLogDebug ? 2 : 0) + (g_VpkLogTrace ? 4 : 0);
}
