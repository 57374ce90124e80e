// What the pretend game does through kelm's exports, and the record it keeps of what it saw.
#pragma once
#include "engine_script.h"

#include <windows.h>

// What UnityMain2 was called with.
struct EngineEntry {
    HINSTANCE instance;
    HINSTANCE previousInstance;
    LPCWSTR args;
    int showMode;
};

// Runs one script command; returns false when the script asks the engine to quit.
// The exit code is then in exitCode.
bool RunGameCommand(const EngineCommand& command, const EngineEntry& entry, int& exitCode);

// A quiet game: one window, its message loop, until the window is closed.
int RunUntilClosed(HINSTANCE instance, int showMode);
