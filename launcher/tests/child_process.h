// Starting the tests' helper programs as real child processes. Whatever the system refuses on the way is
// reported with its error code and what was being done.
#pragma once
#include "owned_handles.h"

#include <windows.h>

#include <ostream>
#include <string>

// "<doing> failed: error <code>", the form of every refused system call in a test's failure message.
std::string SystemFailure(const std::string& doing, DWORD error);

// The folder of the running program, where the build puts every program and DLL.
std::wstring TestProgramFolder();

// A copy of the build's program (a file name in TestProgramFolder) at path, with the libraries that the
// build's programs load beside it: launches run in their program's folder.
void CopyBuiltProgram(const std::wstring& program, const std::wstring& path);

// How a launch ended: the exit code, or ~0u and what went wrong. Compares with a plain exit code; printed,
// it shows the failure, so an assertion on it says why no exit code came.
struct ExitCode {
    DWORD code = ~0u;
    std::string failure;
};
bool operator==(const ExitCode& ended, DWORD code);
bool operator!=(const ExitCode& ended, DWORD code);
std::ostream& operator<<(std::ostream& out, const ExitCode& ended);

// A running launch of program with the argument text, in the program's folder.
class Launch {
public:
    Launch(const std::wstring& program, const std::wstring& arguments);
    bool Running() const;
    // The exit code, or a failure when the launch did not start or did not end in time (it is then ended).
    ExitCode Wait(DWORD milliseconds = 60000);
    // Ends the launch at once, if it still runs.
    void End();

private:
    std::string m_name;
    std::string m_startFailure;
    UniqueHandle m_process;
};

// Launches program and waits for its exit code, as Launch::Wait.
ExitCode RunToEnd(const std::wstring& program, const std::wstring& arguments);
