// Starting programs and waiting for them in tests: each failure names its step and the system's error code.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

// "error 2 (The system cannot find the file specified.)"
std::string SystemErrorText(DWORD code);

// Starts the program in working_folder and waits for its end; exit_code is its exit code.
testing::AssertionResult RunToExit(const std::filesystem::path& exe, const std::vector<std::wstring>& arguments,
                                   const std::filesystem::path& working_folder, DWORD timeout_ms, DWORD& exit_code);

// Waits until no program from inside folder runs any more. Each of them starts the next one before it ends.
testing::AssertionResult AwaitProgramsIn(const std::filesystem::path& folder, DWORD timeout_ms);
