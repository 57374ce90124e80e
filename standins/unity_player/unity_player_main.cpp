// UnityMain2 of the stand-in engine: runs the pretend game's script, or a quiet window until closed.
#include "engine_script.h"
#include "engine_test_signals.h"
#include "game_actions.h"

#include <windows.h>

extern "C" __declspec(dllexport) int UnityMain2(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR args, int showMode)
{
    // Stamped before the script is loaded, so the time marks the entry itself.
    StampEntryIfAsked();
    try {
        std::vector<EngineCommand> script;
        // No script runs the quiet window instead. A script that exists but holds no commands runs
        // nothing and returns 0.
        if (!LoadEngineScript(script))
            return RunUntilClosed(instance, showMode);
        int exitCode = 0;
        for (const EngineCommand& command : script) {
            if (!RunGameCommand(command, {instance, previousInstance, args, showMode}, exitCode))
                break;
        }
        return exitCode;
    } catch (...) {
        return 1;
    }
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    // Holding here blocks the load of this library, and so the host's start, until the test sets
    // its event.
    if (reason == DLL_PROCESS_ATTACH)
        HoldWhileLoadingIfAsked();
    return TRUE;
}
