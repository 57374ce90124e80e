// The two command-line hooks and the pointers through which they reach the real functions.
#include "command_line_hooks.h"

wchar_t* g_CmdLineW = nullptr;
char* g_CmdLineA = nullptr;

LPWSTR(WINAPI* Real_GetCommandLineW)() = GetCommandLineW;
LPSTR(WINAPI* Real_GetCommandLineA)() = GetCommandLineA;

LPWSTR WINAPI HookedGetCommandLineW()
{
    return g_CmdLineW != nullptr ? g_CmdLineW : Real_GetCommandLineW();
}

LPSTR WINAPI HookedGetCommandLineA()
{
    return g_CmdLineA != nullptr ? g_CmdLineA : Real_GetCommandLineA();
}
