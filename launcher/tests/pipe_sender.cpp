// A second launch of the tests' own: opens its launcher log and forwards its first argument (or the empty
// message) to the copy that owns the pipe. Exit code 0 when a connection was made, 1 when not.
#include "launcher_log.h"
#include "single_instance_pipe.h"

#include <windows.h>
#include <shellapi.h>

int main()
{
    OpenLauncherLog();
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const bool delivered = SendPipeMessage(argv && argc >= 2 ? argv[1] : L"", true);
    LocalFree(argv);
    return delivered ? 0 : 1;
}
