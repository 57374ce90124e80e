// The launcher log file: its location, its session header and its records.
#include "launcher_log.h"

#include "app_info.h"
#include "owned_handles.h"
#include "text_encoding.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <share.h>

#include <ctime>
#include <mutex>

namespace {

// Never destroyed: game and update-framework threads may still log while the process exits, after static
// destructors have run. The file stays open until the process ends; every record is flushed already.
UniqueStream& g_LogFile = *new UniqueStream();
std::string& g_LogPath = *new std::string();
std::mutex& g_LogMutex = *new std::mutex();

// Windows file time of 1970-01-01 00:00:00 UTC.
constexpr long long kUnixEpochFileTime = 116444736000000000LL;

std::string LocalAppDataLowFolder()
{
    PWSTR folder = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppDataLow, 0, nullptr, &folder);
    // The returned text is ours to free whether or not the call succeeded.
    const std::string path = SUCCEEDED(result) ? WideToUtf8(folder) : std::string();
    CoTaskMemFree(folder);
    return path;
}

} // namespace

std::string FormatLogTimestamp()
{
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    const long long ticks = ((static_cast<long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime) - kUnixEpochFileTime;
    const long long seconds = ticks / 10000000;
    const int milliseconds = static_cast<int>(ticks / 10000 - seconds * 1000);

    const time_t time = static_cast<time_t>(seconds);
    tm local{};
    localtime_s(&local, &time);
    char dateTime[32];
    strftime(dateTime, sizeof dateTime, "%Y%m%d-%H%M%S", &local);
    char millisecondText[8];
    snprintf(millisecondText, sizeof millisecondText, "-%03d", milliseconds);
    return std::string(dateTime) + millisecondText;
}

std::string BuildLauncherLogPath()
{
    std::string company = "Palisade Works";
    std::string product = "kelm";
    ReadAppInfoNames(company, product);

    const std::string localLow = LocalAppDataLowFolder();
    const std::string folder = localLow.empty() ? std::string() : localLow + "\\" + company + "\\" + product + "\\LauncherLogs";
    // Without the folder the open below fails and logging stays off.
    SHCreateDirectoryExW(nullptr, Utf8ToWide(folder).c_str(), nullptr);
    return folder + "\\" + FormatLogTimestamp() + "-kelm-launcher.log";
}

void OpenLauncherLog()
{
    const std::string path = BuildLauncherLogPath();
    // Text mode, so every line ends in CR LF; others may read the file while we write it.
    g_LogFile.reset(_wfsopen(Utf8ToWide(path).c_str(), L"w", _SH_DENYWR));
    g_LogPath = path;
    if (!g_LogFile)
        return;
    fprintf(g_LogFile.get(), "\n==== session %s ====\n", FormatLogTimestamp().c_str());
    fflush(g_LogFile.get());
}

void LogWrite(const char* channel, const char* level, const char* message)
{
    const std::lock_guard<std::mutex> lock(g_LogMutex);
    if (!g_LogFile)
        return;
    // Taken under the lock, so the records in the file are in timestamp order.
    const std::string timestamp = FormatLogTimestamp();
    fprintf(g_LogFile.get(), "[%s][%s][%s] %s\n", level, timestamp.c_str(), channel, message);
    fflush(g_LogFile.get());
}

void DeleteLauncherLog()
{
    const std::lock_guard<std::mutex> lock(g_LogMutex);
    if (!g_LogFile)
        return;
    g_LogFile.reset();
    DeleteFileW(Utf8ToWide(g_LogPath).c_str());
    g_LogPath.clear();
}
