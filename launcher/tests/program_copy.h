// Copies of the build's programs in folders of their own, and launches of them as real processes.
#pragma once
#include "child_process.h"

#include <windows.h>

#include <string>
#include <vector>

// A copy of a program of the build with the stand-in engine and update framework beside it, in a fresh
// folder under %TEMP%\kelm-roads. Its "app.info" names company "Kelm Tests" and the copy's name as product,
// so its launcher logs land in a folder of their own, emptied here.
class ProgramCopy {
public:
    explicit ProgramCopy(const std::wstring& name, const std::wstring& program = L"kelm.exe");
    ~ProgramCopy();
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;

    const std::wstring& Folder() const { return m_folder; }
    std::wstring Program() const { return m_folder + L"\\" + m_program; }
    std::wstring LogFolder() const;
    // The text of every launcher log of this copy, in file name order, timestamps masked as "TS".
    std::vector<std::string> LogTexts() const;
    // engine-script.txt beside the stand-in engine, one command a line.
    void WriteEngineScript(const std::vector<std::string>& commands) const;

private:
    std::wstring m_name;
    std::wstring m_program;
    std::wstring m_folder;
};

// A copy of kelm whose engine records what it got into record.txt beside it (see the stand-in's "record"),
// runs the given script commands and quits with exitCode.
class RecordingKelm {
public:
    RecordingKelm(const std::wstring& name, int exitCode, const std::vector<std::string>& commands = {});
    std::wstring RecordPath() const { return copy.Folder() + L"\\record.txt"; }
    std::vector<std::string> Record() const;
    // The copy's one launcher log, or a text that says how many there are.
    std::string OnlyLog() const;

    ProgramCopy copy;
};

// The stand-in engine's script text: one command a line.
std::string EngineScript(const std::vector<std::string>& commands);

// Sets an environment variable of this process, inherited by launches, until the end of the scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const wchar_t* name, const std::wstring& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const wchar_t* m_name;
};
