// kelm's start-up before the engine: log, update framework, single instance, engine log arguments.
#pragma once
#include <windows.h>

// True when one of the arguments of GetCommandLineW's text, split as Windows splits it, is text, unit for unit.
bool CommandLineHasArg(const wchar_t* text);

// Runs the start-up sequence. Ends the process on a lifecycle launch and on a launch that forwards its deep
// link to the running copy; may point *arguments at the reworked engine line.
void SetupLauncher(wchar_t** arguments);

// Makes line (held for the rest of the process) what GetCommandLineW returns, and its narrow copy
// what GetCommandLineA returns: one hook transaction each, the wide one first. True when both went in.
bool InstallCommandLineHooks(wchar_t* line);

// The packaged-app query, GetCurrentPackageFullName unless a test stands in for a packaged install, which
// Wine cannot run.
using PackageQuery = LONG(WINAPI*)(UINT32* length, PWSTR fullName);
extern PackageQuery g_QueryCurrentPackage;
