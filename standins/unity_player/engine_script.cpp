// Locates and parses the stand-in engine's script (one command a line, words split on blanks).
#include "engine_script.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Returns UNITY_STANDIN_SCRIPT when it is set and fits in MAX_PATH. An unset or empty variable, or
// one of MAX_PATH characters or more, falls through to the file beside the module.
std::wstring ScriptPath()
{
    wchar_t fromEnvironment[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"UNITY_STANDIN_SCRIPT", fromEnvironment, MAX_PATH);
    if (length > 0 && length < MAX_PATH)
        return fromEnvironment;

    HMODULE self = nullptr;
    // Finds the module that holds this function, without adding a reference, so the script is
    // looked for beside the module that contains this code.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ScriptPath), &self);
    wchar_t modulePath[MAX_PATH] = {};
    GetModuleFileNameW(self, modulePath, MAX_PATH);
    std::wstring path = modulePath;
    // Keeps the path up to and including the last backslash. With no backslash, npos + 1 wraps to
    // 0, and the file name stands alone.
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"engine-script.txt";
}

} // namespace

bool LoadEngineScript(std::vector<EngineCommand>& commands)
{
    // A missing or unreadable script returns false, which the caller treats as no script at all.
    std::ifstream file{std::filesystem::path(ScriptPath())};
    if (!file)
        return false;
    std::string line;
    while (std::getline(file, line)) {
        // Strips the carriage return of CRLF files so that the last word does not carry it.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        EngineCommand command;
        // A blank or all-whitespace line fails the first extraction and is skipped. Commands are
        // appended to whatever the vector already holds.
        if (!(words >> command.verb) || command.verb[0] == '#')
            continue;
        for (std::string word; words >> word;)
            command.args.push_back(word);
        commands.push_back(std::move(command));
    }
    return true;
}
