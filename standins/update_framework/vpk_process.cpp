// Process start with argument quoting, and the running program's own path.
#include "vpk_process.h"

namespace vpk {

// An argument that is non-empty and has no space, tab, newline, vertical tab or quote is returned
// as it stands. Any other argument, including an empty one, is wrapped in quotes so that it still
// splits back into exactly one argument.
std::wstring QuoteArgument(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    // Backslashes double only before a quote, which CommandLineToArgvW would otherwise read as escaped.
    std::wstring quoted = L"\"";
    // Counts a run of backslashes that has not been written yet, because how many to write depends
    // on the character that follows the run.
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Worked example: for a\"b the run is 1 when the quote arrives, so 3 backslashes and then
        // the quote are written, giving "a\\\"b".
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // Trailing backslashes sit right before the closing quote, so they are doubled. A path ending
    // in one backslash ends in two inside the quotes.
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

UniqueHandle StartProcess(const std::filesystem::path& exe, const std::vector<std::wstring>& arguments,
                          const std::filesystem::path& working_folder)
{
    std::wstring command_line = QuoteArgument(exe.wstring());
    for (const std::wstring& argument : arguments)
        command_line += L" " + QuoteArgument(argument);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command-line buffer, so it gets the mutable data() of a
    // local string and not a literal.
    if (!CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        working_folder.c_str(), &startup, &process))
        return nullptr;
    // Only the process handle is returned, so the thread handle is closed here to avoid leaking
    // it.
    CloseHandle(process.hThread);
    return OwnHandle(process.hProcess);
}

std::filesystem::path RunningExecutable()
{
    // GetModuleFileNameW returns the buffer size when it truncates, so the buffer doubles until
    // the length fits. Worked example: a 300-character path returns 260, then 300 in a
    // 520-character buffer.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}
