// Backup and rework of the engine's log arguments, in fixed buffers that never cut a line short.
#include "command_line_rework.h"

#include "command_line_split.h"

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

namespace {

constexpr size_t kLineCapacity = 8192;       // UTF-16 units, terminator included
constexpr size_t kBackupNameCapacity = 1024; // the same
constexpr std::wstring_view kLogFileOption = L"-logfile";
constexpr std::wstring_view kUniqueLogsOption = L"-uniquelogs";
constexpr wchar_t kUniqueLogsFolder[] = L"UniqueLogs";

// Text in a fixed buffer. Appending past the capacity appends nothing and marks the text as not fitting,
// so an over-long line is refused as a whole instead of being cut into a different line.
template <size_t Capacity>
class FixedText {
public:
    void Append(std::wstring_view text)
    {
        if (!fits_ || text.size() >= Capacity - length_) {
            fits_ = false;
            return;
        }
        text.copy(units_.data() + length_, text.size());
        length_ += text.size();
        units_[length_] = L'\0';
    }
    bool fits() const { return fits_; }
    std::wstring_view view() const { return {units_.data(), length_}; }
    const wchar_t* c_str() const { return units_.data(); }
    wchar_t* data() { return units_.data(); }

private:
    std::array<wchar_t, Capacity> units_{};
    size_t length_ = 0;
    bool fits_ = true;
};

using LineText = FixedText<kLineCapacity>;

// Lower-casing maps A to Z only, unit for unit, so positions found in the copy hold for the original.
void LowerCaseInPlace(wchar_t* text)
{
    for (wchar_t* unit = text; *unit != L'\0'; ++unit)
        if (*unit >= L'A' && *unit <= L'Z')
            *unit = static_cast<wchar_t>(*unit - L'A' + L'a');
}

bool LowerCaseCopy(std::wstring_view arguments, LineText& lower)
{
    lower.Append(arguments);
    LowerCaseInPlace(lower.data());
    return lower.fits();
}

// Options count only as arguments of their own, so text inside a deep link cannot switch them.
const SplitArgument* FindOption(const std::vector<SplitArgument>& arguments, std::wstring_view option)
{
    for (const SplitArgument& argument : arguments)
        if (argument.text == option)
            return &argument;
    return nullptr;
}

// The first "-logfile" argument and the path after it, the next argument as Windows splits the line, so the
// backup looks for the file the engine is given: [optionAt, end) is what the rework removes. A last "-logfile"
// has no path, and goes alone: the engine would take the appended "-logFile" for its path.
struct LogFileToken {
    size_t optionAt;
    size_t end;
    const std::wstring* path; // null when the option is the last argument
};

std::optional<LogFileToken> FindLogFileToken(const std::vector<SplitArgument>& arguments)
{
    const SplitArgument* const option = FindOption(arguments, kLogFileOption);
    if (option == nullptr)
        return std::nullopt;
    if (option == &arguments.back())
        return LogFileToken{option->begin, option->end, nullptr};
    const SplitArgument& path = option[1];
    return LogFileToken{option->begin, path.end, &path.text};
}

// A line that ends inside quotes would take what is appended into its last argument. The closing quote
// follows the line's trailing backslashes doubled, so that they stay what they were.
void CloseOpenQuote(LineText& line)
{
    const std::vector<SplitArgument> split = SplitArguments(line.view());
    if (split.empty() || !split.back().unclosed)
        return;
    const std::wstring_view text = line.view();
    const size_t backslashesAt = text.find_last_not_of(L'\\') + 1; // npos + 1 is 0: all backslashes
    line.Append(text.substr(backslashesAt));
    line.Append(L"\"");
}

std::wstring_view OrEmpty(const wchar_t* text) { return text == nullptr ? std::wstring_view() : text; }

// The launch's UTC time as 14 digits, year first.
FixedText<30> FormatLaunchTime()
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    char digits[30];
    const int length = std::snprintf(digits, sizeof digits, "%04u%02u%02u%02u%02u%02u", now.wYear, now.wMonth,
                                     now.wDay, now.wHour, now.wMinute, now.wSecond);
    wchar_t wide[30];
    std::copy(digits, digits + length, wide);
    FixedText<30> text;
    text.Append({wide, static_cast<size_t>(length)});
    return text;
}

// A new GUID as 36 lower-case characters without braces.
FixedText<64> MakeLaunchId()
{
    GUID id{};
    if (FAILED(CoCreateGuid(&id))) {
        // Without a GUID, the process id and the performance counter still tell launches apart.
        LARGE_INTEGER counter{};
        QueryPerformanceCounter(&counter);
        id.Data1 = GetCurrentProcessId();
        static_assert(sizeof counter.QuadPart == sizeof id.Data4);
        std::memcpy(id.Data4, &counter.QuadPart, sizeof id.Data4);
    }
    wchar_t braced[64] = {};
    StringFromGUID2(id, braced, 64);
    LowerCaseInPlace(braced);
    FixedText<64> plain;
    plain.Append(std::wstring_view(braced + 1, 36));
    return plain;
}

void EnsureUniqueLogsFolder()
{
    const DWORD attributes = GetFileAttributesW(kUniqueLogsFolder);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        CreateDirectoryW(kUniqueLogsFolder, nullptr);
}

} // namespace

void BackupPreviousLogFile(const wchar_t* arguments)
{
    LineText lower;
    if (!LowerCaseCopy(OrEmpty(arguments), lower))
        return;
    const std::vector<SplitArgument> split = SplitArguments(lower.view());
    const std::optional<LogFileToken> token = FindLogFileToken(split);
    if (!token || token->path == nullptr)
        return;
    const std::wstring_view path = *token->path;
    // A "/" anywhere in the path wins over a later "\".
    size_t separator = path.rfind(L'/');
    if (separator == std::wstring_view::npos)
        separator = path.rfind(L'\\');
    const size_t nameAt = separator == std::wstring_view::npos ? 0 : separator + 1;

    FixedText<kBackupNameCapacity> backup;
    backup.Append(path.substr(0, nameAt));
    backup.Append(L"prev.");
    backup.Append(path.substr(nameAt));
    if (!backup.fits())
        return;
    CopyFileW(token->path->c_str(), backup.c_str(), FALSE);
}

std::unique_ptr<wchar_t[]> ApplyUniqueLogsArgs(const wchar_t* arguments)
{
    const std::wstring_view original = OrEmpty(arguments);
    LineText lower;
    if (!LowerCaseCopy(original, lower))
        return nullptr;
    const std::vector<SplitArgument> split = SplitArguments(lower.view());
    if (FindOption(split, kUniqueLogsOption) == nullptr)
        return nullptr;

    LineText line;
    if (const std::optional<LogFileToken> token = FindLogFileToken(split)) {
        // The pair goes, and the rest keeps its own case: a deep link's path and query are case-sensitive.
        line.Append(original.substr(0, token->optionAt));
        line.Append(original.substr(token->end));
    } else {
        line.Append(original);
    }
    CloseOpenQuote(line);
    const FixedText<30> time = FormatLaunchTime();
    const FixedText<64> id = MakeLaunchId();
    for (std::wstring_view part : {std::wstring_view(L" -logFile "), std::wstring_view(kUniqueLogsFolder),
                                   std::wstring_view(L"/"), time.view(), std::wstring_view(L"_"), id.view(),
                                   std::wstring_view(L"_log.txt"), std::wstring_view(L" -logId:"), id.view(),
                                   std::wstring_view(L" -launchUtc:"), time.view()})
        line.Append(part);
    if (!line.fits())
        return nullptr;

    EnsureUniqueLogsFolder();
    const std::wstring_view reworked = line.view();
    std::unique_ptr<wchar_t[]> result(new (std::nothrow) wchar_t[reworked.size() + 1]);
    if (result) {
        reworked.copy(result.get(), reworked.size());
        result[reworked.size()] = L'\0';
    }
    return result;
}
