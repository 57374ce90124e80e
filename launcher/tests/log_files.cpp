// Files of the tests: the launcher log folders of the test prefix, fixtures written byte for byte.
#include "log_files.h"

#include "owned_handles.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <regex>

namespace {

// Matches anywhere in the text, file names included, so MaskTimestamps and TimestampsIn see the
// same stamps.
const std::regex kTimestamp(R"(\d{8}-\d{6}-\d{3})");

// Deleter that closes the find handle on every return path; a search handle takes FindClose, not
// CloseHandle.
struct SearchCloser {
    void operator()(HANDLE search) const { FindClose(search); }
};

} // namespace

std::wstring LocalAppDataLow()
{
    PWSTR folder = nullptr;
    // The result is not checked: on failure the pointer stays null and the path is empty.
    SHGetKnownFolderPath(FOLDERID_LocalAppDataLow, 0, nullptr, &folder);
    const std::wstring path = folder ? folder : L"";
    // Freed on either outcome; freeing a null pointer does nothing.
    CoTaskMemFree(folder);
    return path;
}

std::wstring LauncherLogsFolder(const std::wstring& company, const std::wstring& product)
{
    return LocalAppDataLow() + L"\\" + company + L"\\" + product + L"\\LauncherLogs";
}

std::vector<std::wstring> FileNamesIn(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    const HANDLE first = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    // A folder that does not exist fails here and gives an empty list.
    if (first == INVALID_HANDLE_VALUE)
        return names;
    const std::unique_ptr<void, SearchCloser> search(first);
    do {
        // Directories, the "." and ".." entries among them, are skipped.
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(entry.cFileName);
    } while (FindNextFileW(search.get(), &entry));
    // Sorted so that callers can take files[0] or files.front() the same way on every run.
    std::sort(names.begin(), names.end());
    return names;
}

void DeleteFilesIn(const std::wstring& folder)
{
    for (const std::wstring& name : FileNamesIn(folder))
        DeleteFileW((folder + L"\\" + name).c_str());
}

std::string ReadFileBytes(const std::wstring& path)
{
    // Full sharing lets this open succeed while the launcher still holds the file for writing; a
    // missing file gives empty bytes.
    const UniqueHandle file = OwnHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                    nullptr, OPEN_EXISTING, 0, nullptr));
    std::string bytes;
    if (!file)
        return bytes;
    char chunk[4096];
    DWORD read = 0;
    // Stops at the end of the file, where a read returns 0 bytes, or at the first failed read.
    while (ReadFile(file.get(), chunk, sizeof chunk, &read, nullptr) && read > 0)
        bytes.append(chunk, read);
    return bytes;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    // Creates the whole folder chain above the file; the path must hold a backslash before the
    // file name.
    SHCreateDirectoryExW(nullptr, path.substr(0, path.rfind(L'\\')).c_str(), nullptr);
    // CREATE_ALWAYS truncates an existing file, so it ends up holding only these bytes.
    const UniqueHandle file = OwnHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::string MaskTimestamps(const std::string& text)
{
    return std::regex_replace(text, kTimestamp, "TS");
}

std::vector<std::string> TimestampsIn(const std::string& text)
{
    std::vector<std::string> found;
    for (auto match = std::sregex_iterator(text.begin(), text.end(), kTimestamp); match != std::sregex_iterator(); ++match)
        found.push_back(match->str());
    return found;
}
