// Runs the real kelm.exe as a child process.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>

TEST(KelmProcess, PlainLaunchExitsWithZero)
{
    std::wstring line = L"kelm.exe";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The relative application name makes kelm.exe resolve against the current directory. The
    // command line lives in a writable string because CreateProcessW may modify it.
    ASSERT_TRUE(CreateProcessW(L"kelm.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
    // Starting at 1 keeps a failed GetExitCodeProcess from passing as exit code 0.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 0u);
}
