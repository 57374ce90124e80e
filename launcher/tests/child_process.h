// Starting the tests' helper programs as real child processes.
#pragma once
#include <windows.h>

#include <string>

// The folder of the running test program, where the build puts every helper program.
std::wstring TestProgramFolder();

// Runs program with the given argument text and returns its exit code; fails the test on a hang.
DWORD RunProgram(const std::wstring& program, const std::wstring& arguments);
