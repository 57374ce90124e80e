// GetCommandLineW/A replacements that give the whole process the reworked argument line.
#pragma once
#include <windows.h>

// The reworked argument line and its narrow copy, heap-owned for the rest of the process once set;
// null until start-up stores them, before the hooks go in.
extern wchar_t* g_CmdLineW;
extern char* g_CmdLineA;

// The real functions; attaching a hook turns each into a trampoline that still runs the unhooked code.
extern LPWSTR(WINAPI* Real_GetCommandLineW)();
extern LPSTR(WINAPI* Real_GetCommandLineA)();

// The reworked line when there is one, otherwise whatever the real function returns.
LPWSTR WINAPI HookedGetCommandLineW();
LPSTR WINAPI HookedGetCommandLineA();
