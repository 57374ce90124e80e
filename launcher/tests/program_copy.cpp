// Copies of the build's programs in folders of their own, and launches of them as real processes.
#include "program_copy.h"

#include "log_files.h"
#include "road_checks.h"
#include "text_encoding.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Same company as the tests' own app.info files, so LogFolder finds the copy's logs under
// LauncherLogsFolder(kCompany, name).
const std::wstring kCompany = L"Kelm Tests";

std::wstring BaseName(const std::wstring& program)
{
    // Drops everything from the last dot: "kelm.exe" gives "kelm", which names the copy's _Data
    // folder; a name without a dot stays whole.
    return program.substr(0, program.rfind(L'.'));
}

std::wstring TempFolder()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The temp path already ends in a backslash, so the folder name is appended directly.
    return std::wstring(temp) + L"kelm-roads";
}

} // namespace

RecordingKelm::RecordingKelm(const std::wstring& name, int exitCode, const std::vector<std::string>& commands)
    : copy(name)
{
    // The script starts with the record command and ends with exit; with exitCode 3 and no
    // commands it has two lines, "record <path>" and "exit 3".
    std::vector<std::string> script{"record " + WideToUtf8(RecordPath().c_str())};
    script.insert(script.end(), commands.begin(), commands.end());
    script.push_back("exit " + std::to_string(exitCode));
    copy.WriteEngineScript(script);
}

std::vector<std::string> RecordingKelm::Record() const
{
    return ReadLines(RecordPath());
}

std::string RecordingKelm::OnlyLog() const
{
    const std::vector<std::string> logs = copy.LogTexts();
    // With two logs this gives "(2 logs)", which no expected log text equals.
    return logs.size() == 1 ? logs[0] : "(" + std::to_string(logs.size()) + " logs)";
}

std::string EngineScript(const std::vector<std::string>& commands)
{
    std::string text;
    for (const std::string& command : commands)
        text += command + "\n";
    return text;
}

ProgramCopy::ProgramCopy(const std::wstring& name, const std::wstring& program)
    : m_name(name), m_program(program), m_folder(TempFolder() + L"\\" + name)
{
    std::error_code ignored;
    // Removes what an earlier copy of the same name left behind, ignoring errors;
    // create_directories below throws when it fails.
    fs::remove_all(m_folder, ignored);
    fs::create_directories(m_folder);
    CopyBuiltProgram(program, Program());
    WriteFileBytes(m_folder + L"\\" + BaseName(program) + L"_Data\\app.info",
                   WideToUtf8(kCompany.c_str()) + "\n" + WideToUtf8(name.c_str()) + "\n");
    // Emptied here because the destructor leaves the log folder in place.
    DeleteFilesIn(LogFolder());
}

ProgramCopy::~ProgramCopy()
{
    std::error_code ignored;
    // Only the copy's folder is removed; its launcher logs stay until the next copy of that name
    // empties them.
    fs::remove_all(m_folder, ignored);
}

std::wstring ProgramCopy::LogFolder() const
{
    return LauncherLogsFolder(kCompany, m_name);
}

std::vector<std::string> ProgramCopy::LogTexts() const
{
    std::vector<std::string> texts;
    for (const std::wstring& file : FileNamesIn(LogFolder()))
        texts.push_back(MaskTimestamps(ReadFileBytes(LogFolder() + L"\\" + file)));
    return texts;
}

void ProgramCopy::WriteEngineScript(const std::vector<std::string>& commands) const
{
    WriteFileBytes(m_folder + L"\\engine-script.txt", EngineScript(commands));
}

// Keeps the pointer, not a copy, so the name must outlive the object.
ScopedEnvironment::ScopedEnvironment(const wchar_t* name, const std::wstring& value) : m_name(name)
{
    SetEnvironmentVariableW(name, value.c_str());
}

ScopedEnvironment::~ScopedEnvironment()
{
    // Deletes the variable rather than restoring a value it had before.
    SetEnvironmentVariableW(m_name, nullptr);
}
