// The stand-in engine's script: what the pretend game does once the engine has started.
#pragma once
#include <string>
#include <vector>

struct EngineCommand
{
    std::string verb;
    std::vector<std::string> args;
};

// Commands: "record <file>" (append the engine's arguments, both GetCommandLine results and the results
// of kelm_win_ipc_IsEnabled and kelm_vpk_IsAvailable, -1 for a missing export),
// "ready <file>" (create the file: the game is up), "deeplinks <n>" (wait for n pipe messages and record
// them), "update-source <kind> <location>", "check-update", "apply-update <restart>", "shutdown-pipe",
// "exit <code>". Lines starting with '#' are comments.
// Reads the script named by UNITY_STANDIN_SCRIPT, else "engine-script.txt" beside the module.
// No script means a quiet game that runs until its window is closed.
bool LoadEngineScript(std::vector<EngineCommand>& commands);
