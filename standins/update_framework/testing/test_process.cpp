// Process starts, waits and exit codes for the tests, reported with the system's error codes.
#include "test_process.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cwctype>

#include "vpk_handles.h"
#include "vpk_process.h"
#include "vpk_text.h"

namespace fs = std::filesystem;

namespace {

// Joins the step with the formatted system error into one failure message, for example "cannot
// start C:\bin\app.exe: error 2 (...)".
testing::AssertionResult Failed(const std::string& step, DWORD code)
{
    return testing::AssertionFailure() << step << ": " << SystemErrorText(code);
}

// WAIT_OBJECT_0, or why the wait gave up.
testing::AssertionResult AwaitEnd(HANDLE process, const std::string& name, DWORD timeout_ms)
{
    // WAIT_OBJECT_0 means the process handle is signalled, that is, the process has ended. Any
    // other result, such as WAIT_FAILED, is reported together with the last error.
    switch (WaitForSingleObject(process, timeout_ms)) {
    case WAIT_OBJECT_0:
        return testing::AssertionSuccess();
    case WAIT_TIMEOUT:
        return testing::AssertionFailure() << name << " still runs after " << timeout_ms << " ms";
    default:
        return Failed("cannot wait for " + name, GetLastError());
    }
}

// Takes its argument by value so the caller's string stays unchanged. Both the folder prefix and
// each process image are lowercased, which makes the prefix test ignore case.
std::wstring Lowercase(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

// The first running process whose program lies inside folder, or none.
vpk::UniqueHandle FindProgramIn(const std::wstring& folder, std::string& error)
{
    // A snapshot of every process in the system; the process id argument is ignored for
    // TH32CS_SNAPPROCESS.
    const vpk::UniqueHandle snapshot = vpk::OwnHandle(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        error = "cannot list the processes: " + SystemErrorText(GetLastError());
        return nullptr;
    }
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize is set first.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        // Processes that ended or that we may not open meanwhile are no longer ours to wait for.
        vpk::UniqueHandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        // A zero-length wait that returns WAIT_TIMEOUT means the process still runs. A handle to a
        // process that has already ended is skipped.
        if (!process || WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT)
            continue;
        // The buffer is four times MAX_PATH so long paths fit. On success the call sets length to
        // the characters written without the terminator, and the resize trims the buffer to that.
        std::wstring image(MAX_PATH * 4, L'\0');
        DWORD length = static_cast<DWORD>(image.size());
        if (!QueryFullProcessImageNameW(process.get(), 0, image.data(), &length))
            continue;
        image.resize(length);
        // rfind at position 0 is a starts-with test. Because folder ends with a backslash,
        // "c:\t\install\" matches "c:\t\install\current\app.exe" but not "c:\t\install2\app.exe".
        if (Lowercase(image).rfind(folder, 0) == 0)
            return process;
    }
    // Null with error left empty means no match. Null with error set means the snapshot failed,
    // and AwaitProgramsIn tells the two apart this way.
    return nullptr;
}

}

// With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the message and stores its address
// through the pointer's address, so it must be released with LocalFree.
std::string SystemErrorText(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length != 0 ? std::wstring(text, length) : std::wstring();
    LocalFree(text);
    // System messages end in a line break, which is trimmed so the text fits inside the
    // parentheses.
    while (!message.empty() && std::iswspace(message.back()))
        message.pop_back();
    // When no system text exists for the code, only "error N" is returned.
    return "error " + std::to_string(code) + (message.empty() ? "" : " (" + vpk::Narrow(message) + ")");
}

testing::AssertionResult RunToExit(const fs::path& exe, const std::vector<std::wstring>& arguments,
                                   const fs::path& working_folder, DWORD timeout_ms, DWORD& exit_code)
{
    const std::string name = exe.filename().u8string();
    const vpk::UniqueHandle process = vpk::StartProcess(exe, arguments, working_folder);
    if (!process)
        return Failed("cannot start " + exe.u8string(), GetLastError());
    if (testing::AssertionResult ended = AwaitEnd(process.get(), name, timeout_ms); !ended)
        return ended;
    // The exit code is read only after the wait has succeeded, so it is the final code and not
    // STILL_ACTIVE.
    if (!GetExitCodeProcess(process.get(), &exit_code))
        return Failed("cannot read the exit code of " + name, GetLastError());
    return testing::AssertionSuccess();
}

testing::AssertionResult AwaitProgramsIn(const fs::path& folder, DWORD timeout_ms)
{
    // lexically_normal drops "." and ".." parts and uses backslashes. The added backslash
    // restricts matches to programs inside the folder, for example "C:\T\install" becomes
    // "c:\t\install\".
    const std::wstring prefix = Lowercase(folder.lexically_normal().wstring() + L"\\");
    std::string error;
    // Each pass finds one running program, waits for it, then searches again. A chain in which
    // each program starts the next one before it ends is followed until none is left, and every
    // wait gets the full timeout.
    while (const vpk::UniqueHandle process = FindProgramIn(prefix, error)) {
        if (testing::AssertionResult ended = AwaitEnd(process.get(), "a program of " + folder.u8string(), timeout_ms);
            !ended)
            return ended;
    }
    // error is set only when the process list could not be taken.
    return error.empty() ? testing::AssertionSuccess() : testing::AssertionFailure() << error;
}
