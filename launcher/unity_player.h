// The engine's player library, UnityPlayer.dll: kelm's one call into the engine.
#pragma once
#include <windows.h>

// Runs the engine until the game quits; the result is the process exit code. The arguments come without
// the program path.
extern "C" __declspec(dllimport) int UnityMain2(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR arguments,
                                                int showMode);
