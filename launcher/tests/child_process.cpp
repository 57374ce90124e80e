// Starting the tests' helper programs as real child processes.
#include "child_process.h"

#include "text_encoding.h"

// Every refused call in this file goes through this one form, so a test failure reads like
// "CreateProcessW kelm.exe failed: error 2".
std::string SystemFailure(const std::string& doing, DWORD error)
{
    return doing + " failed: error " + std::to_string(error);
}

std::wstring TestProgramFolder()
{
    wchar_t path[MAX_PATH];
    // Only the units GetModuleFileNameW reports are kept, and the folder is everything before the
    // last backslash, so "C:\build\bin\tests.exe" gives "C:\build\bin".
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring modulePath(path, length);
    return modulePath.substr(0, modulePath.rfind(L'\\'));
}

void CopyBuiltProgram(const std::wstring& program, const std::wstring& path)
{
    const std::wstring bin = TestProgramFolder();
    const std::wstring folder = path.substr(0, path.rfind(L'\\'));
    // FALSE lets each copy overwrite a file already at the target, so a path reused by an earlier
    // test takes the fresh build.
    CopyFileW((bin + L"\\" + program).c_str(), path.c_str(), FALSE);
    // The libraries go beside the copy, in path's folder, because the launch runs from its
    // program's folder.
    for (const wchar_t* library : {L"UnityPlayer.dll", L"velopack.dll"})
        CopyFileW((bin + L"\\" + library).c_str(), (folder + L"\\" + library).c_str(), FALSE);
}

bool operator==(const ExitCode& ended, DWORD code)
{
    // A recorded failure never equals any code, not even ~0u, so a launch that never ended cannot
    // pass as one that exited with ~0u.
    return ended.failure.empty() && ended.code == code;
}

bool operator!=(const ExitCode& ended, DWORD code)
{
    return !(ended == code);
}

std::ostream& operator<<(std::ostream& out, const ExitCode& ended)
{
    return ended.failure.empty() ? out << "exit code " << ended.code : out << ended.failure;
}

Launch::Launch(const std::wstring& program, const std::wstring& arguments)
    : m_name(WideToUtf8(program.substr(program.rfind(L'\\') + 1).c_str()))
{
    // The program path is quoted so a folder with blanks stays one argument; CreateProcessW may
    // write into the line, hence the non-const buffer.
    std::wstring commandLine = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    const std::wstring folder = program.substr(0, program.rfind(L'\\'));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &process)) {
        m_startFailure = SystemFailure("CreateProcessW " + m_name, GetLastError());
        return;
    }
    m_process.reset(process.hProcess);
    // Only the process handle is needed for waiting and ending, so the thread handle is closed at
    // once.
    CloseHandle(process.hThread);
}

bool Launch::Running() const
{
    // A zero wait that times out means the child is still alive; a launch that never started
    // counts as not running.
    return m_process && WaitForSingleObject(m_process.get(), 0) == WAIT_TIMEOUT;
}

ExitCode Launch::Wait(DWORD milliseconds)
{
    // A launch that never started reports why CreateProcessW refused it.
    if (!m_process)
        return {~0u, m_startFailure};
    const DWORD waited = WaitForSingleObject(m_process.get(), milliseconds);
    if (waited != WAIT_OBJECT_0) {
        const std::string failure = waited == WAIT_TIMEOUT
            ? m_name + " did not end within " + std::to_string(milliseconds) + " ms"
            : SystemFailure("WaitForSingleObject " + m_name, GetLastError());
        // On a timeout or a failed wait, the child is ended before returning so that it does not
        // outlive the test.
        End();
        return {~0u, failure};
    }
    DWORD exitCode = ~0u;
    if (!GetExitCodeProcess(m_process.get(), &exitCode))
        return {~0u, SystemFailure("GetExitCodeProcess " + m_name, GetLastError())};
    return {exitCode, {}};
}

void Launch::End()
{
    if (!Running())
        return;
    TerminateProcess(m_process.get(), ~0u);
    // Waiting after the terminate means the process is gone, with its files released, before End
    // returns.
    WaitForSingleObject(m_process.get(), INFINITE);
}

ExitCode RunToEnd(const std::wstring& program, const std::wstring& arguments)
{
    // The temporary Launch waits the default 60000 ms and releases its process handle once Wait
    // returns.
    return Launch(program, arguments).Wait();
}
