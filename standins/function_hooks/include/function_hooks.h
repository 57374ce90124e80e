// In-process function hooking for x64: redirect a function for the whole process, keep a trampoline to the original.
#pragma once
#include <windows.h>

// All calls return NO_ERROR or a Windows error code. A transaction belongs to the thread that began it.
LONG WINAPI DetourTransactionBegin();
// Enlists a thread to be suspended until the commit; the calling thread itself is skipped.
LONG WINAPI DetourUpdateThread(HANDLE thread);
// Plans to redirect *pointer's function to detour. On commit, *pointer becomes a trampoline that runs the original.
LONG WINAPI DetourAttach(PVOID* pointer, PVOID detour);
// Patches every planned function, or none: an error leaves every target and pointer untouched.
LONG WINAPI DetourTransactionCommit();
