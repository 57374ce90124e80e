// kelm.exe at work under Wine with the stand-in engine: a running copy whose engine gets the reworked line
// and a deep link that a second launch forwards to it, with both launcher logs.
#include "../tests/deep_link_staging.h"
#include "../tests/log_files.h"
#include "../tests/program_copy.h"
#include "../tests/road_checks.h"
#include "text_encoding.h"

#include <cstdio>
#include <sstream>
#include <string>

namespace {

void Print(const std::string& text)
{
    // fwrite passes the bytes through unchanged, so UTF-8 text and raw log contents reach stdout
    // without conversion and without stopping at a zero byte.
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// Renders an ExitCode through its stream operator, so it can be joined into the printed lines.
std::string ToText(const ExitCode& ended)
{
    std::ostringstream text;
    text << ended;
    return text.str();
}

void PrintLogs(const ProgramCopy& copy)
{
    // Each file in the copy's log folder is printed as its UTF-8 path, a colon, then its raw
    // bytes.
    for (const std::wstring& file : FileNamesIn(copy.LogFolder()))
        Print(WideToUtf8((copy.LogFolder() + L"\\" + file).c_str()) + ":" + ReadFileBytes(copy.LogFolder() + L"\\" + file));
}

} // namespace

int main()
{
    RecordingKelm running(L"demo-running", 0, {"deeplinks 1"});
    RecordingKelm second(L"demo-second", 3);
    // Seeds the log that -logfile names, so the backup has a previous session to copy; its copy is
    // read back further down.
    WriteFileBytes(running.copy.Folder() + L"\\Logs\\Player.log", "engine log of the last session\n");
    // -uniquelogs makes the engine line get reworked with a log of its own, and the -logfile pair
    // is what the backup copies.
    const std::wstring runningArguments = L"-uniquelogs -logfile Logs\\Player.log -screen-width 1280";
    // The deep link stands first because a forwarding launch sends only its first argument;
    // -keep-deeplink-launch-log keeps its launcher log even after delivery.
    const std::wstring secondArguments = L"\"kelm://open/level?id=7&Mode=Coop\" -keep-deeplink-launch-log";

    Print("-- the running copy:  kelm.exe " + WideToUtf8(runningArguments.c_str()) + "\n");
    Print("-- a second launch:   kelm.exe " + WideToUtf8(secondArguments.c_str()) + "\n");
    Print("   (Wine lets a second pipe of the same name be made; while the second launch makes its own, the name is\n"
          "    held with another access mode, which Wine refuses with error 5 as Windows refuses a taken name)\n");
    StagedLaunches launches = LaunchRunningCopyThenSecond(running.copy, runningArguments, second.copy, secondArguments);
    const ExitCode secondExit = launches.second.Wait();
    const ExitCode runningExit = launches.running.Wait();
    Print("-- second launch: " + ToText(secondExit) + " (it never starts the engine); running copy: " +
          ToText(runningExit) + "\n");

    Print("\n-- what the running copy's engine saw (its line is reworked: a log file of its own, no program path)\n");
    for (const std::string& line : running.Record())
        Print("   " + line + "\n");
    Print("-- the previous engine log, kept as Logs\\prev.player.log: " +
          ReadFileBytes(running.copy.Folder() + L"\\Logs\\prev.player.log"));

    Print("\n-- launcher log of the running copy\n");
    PrintLogs(running.copy);
    Print("\n-- launcher log of the second launch (kept because of -keep-deeplink-launch-log)\n");
    PrintLogs(second.copy);
    // Succeeds only when both launches exited with 0 and the staging worked; any other outcome
    // returns 1.
    return secondExit == 0 && runningExit == 0 && launches.staged ? 0 : 1;
}
