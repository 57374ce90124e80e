// A launch of the tests' own that opens the launcher log and writes to it as its command line says:
//   records <channel> <level> <message> ...   one record per triple
//   threads <count> <records>                  that many threads writing at once
//   delete                                     a record, the delete, a record after it
//   clash                                      a launch whose log name another launch holds
//   exit-while-writing                         the process ends while threads keep writing
#include "launcher_log.h"
#include "log_files.h"
#include "owned_handles.h"
#include "text_encoding.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

std::wstring LogFolder()
{
    const std::string somePath = BuildLauncherLogPath();
    return Utf8ToWide(somePath.substr(0, somePath.rfind('\\')));
}

void WriteRecords(int argc, wchar_t** argv)
{
    OpenLauncherLog();
    for (int i = 2; i + 2 < argc; i += 3)
        LogWrite(WideToUtf8(argv[i]).c_str(), WideToUtf8(argv[i + 1]).c_str(), WideToUtf8(argv[i + 2]).c_str());
}

void WriteFromThreads(int threadCount, int recordCount)
{
    OpenLauncherLog();
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([t, recordCount] {
            for (int r = 0; r < recordCount; ++r)
                LogWrite("common", "info", ("thread " + std::to_string(t) + " record " + std::to_string(r)).c_str());
        });
    for (std::thread& thread : threads)
        thread.join();
}

// Returns 4 when there was no log file to delete.
int WriteAroundDelete()
{
    OpenLauncherLog();
    LogWrite("common", "info", "before delete");
    const bool logFileExisted = FileNamesIn(LogFolder()).size() == 1;
    DeleteLauncherLog();
    LogWrite("common", "info", "after delete");
    return logFileExisted ? 0 : 4;
}

// The log file name of a moment given in milliseconds since 1970, as a launch at that moment makes it.
std::wstring LogNameAt(long long unixMilliseconds)
{
    const time_t seconds = static_cast<time_t>(unixMilliseconds / 1000);
    tm local{};
    localtime_s(&local, &seconds);
    wchar_t name[64];
    wcsftime(name, 32, L"%Y%m%d-%H%M%S", &local);
    swprintf(name + wcslen(name), 32, L"-%03d-kelm-launcher.log", static_cast<int>(unixMilliseconds % 1000));
    return name;
}

long long UnixMillisecondsNow()
{
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return (((static_cast<long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime) - 116444736000000000LL) / 10000;
}

// Another launch holds the log names of the moments just ahead as an open log does (write access, others may
// only read), so that this launch's open meets a name that is taken. Whether it did shows in the folder: an open
// that missed them, as on a busy machine, makes a file of its own, which this launch deletes before it tries
// again, holding names further ahead when making them took long. Returns 3 when no attempt met a held name
// within two minutes.
int OpenWhileNameHeld()
{
    constexpr long long kHeldMs = 2000;
    const std::wstring folder = LogFolder();
    const long long giveUp = UnixMillisecondsNow() + 120000;
    for (long long lead = 1000; UnixMillisecondsNow() < giveUp;) {
        const long long start = UnixMillisecondsNow();
        const long long from = start + lead;
        const long long to = from + kHeldMs;
        // Handles rather than streams: the runtime has only a few hundred streams.
        std::vector<UniqueHandle> held;
        for (long long moment = from; moment < to; ++moment)
            held.push_back(OwnHandle(CreateFileW((folder + L"\\" + LogNameAt(moment)).c_str(), GENERIC_WRITE,
                                                 FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr)));
        lead = std::max(lead, 2 * (UnixMillisecondsNow() - start));
        while (UnixMillisecondsNow() < from)
            Sleep(1);
        const size_t filesBefore = FileNamesIn(folder).size();
        OpenLauncherLog();
        LogWrite("common", "info", "written while logging is off");
        const bool openMetHeldName = FileNamesIn(folder).size() == filesBefore;
        DeleteLauncherLog();
        if (openMetHeldName)
            return 0;
    }
    return 3;
}

// Threads keep logging while main returns and the runtime tears the process down around them, as an update
// download thread may when the game quits.
void ExitWhileWriting()
{
    OpenLauncherLog();
    std::atomic<int> started{0};
    for (int t = 0; t < 4; ++t)
        std::thread([&started] {
            ++started;
            for (;;)
                LogWrite("velopack", "info", "still downloading");
        }).detach();
    while (started < 4)
        Sleep(1);
    Sleep(20);
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const std::wstring mode = argc >= 2 ? argv[1] : L"";
    int exitCode = 0;
    if (mode == L"records")
        WriteRecords(argc, argv);
    else if (mode == L"threads" && argc == 4)
        WriteFromThreads(_wtoi(argv[2]), _wtoi(argv[3]));
    else if (mode == L"delete")
        exitCode = WriteAroundDelete();
    else if (mode == L"clash")
        exitCode = OpenWhileNameHeld();
    else if (mode == L"exit-while-writing")
        ExitWhileWriting();
    else
        exitCode = 2;
    LocalFree(argv);
    return exitCode;
}
