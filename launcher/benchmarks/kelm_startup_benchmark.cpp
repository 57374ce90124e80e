// Start-up of kelm.exe up to the engine's entry against a bare launch of the engine, and the cost of a
// hooked GetCommandLineW against the real one. Run: cd build/windows/bin && ../wine-run ./kelm_startup_benchmark.exe
#include "launcher_log.h"
#include "launcher_startup.h"
#include "../tests/log_files.h"
#include "../tests/program_copy.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kLaunches = 40;
constexpr int kCalls = 1000000;
constexpr int kCallRounds = 9;

double Milliseconds(LONGLONG ticks)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Time from asking for the process to the engine's first instruction, which stamps the counter; -1 when the
// launch failed.
double StartupMilliseconds(const std::wstring& program, const std::wstring& stampFile)
{
    DeleteFileW(stampFile.c_str());
    LARGE_INTEGER before;
    QueryPerformanceCounter(&before);
    if (RunToEnd(program, L"") != 0)
        return -1;
    const std::string stamped = ReadFileBytes(stampFile);
    return stamped.empty() ? -1 : Milliseconds(std::stoll(stamped) - before.QuadPart);
}

// Through the import table, as the engine calls it; the result is kept so no call can be left out. The best
// of several rounds, each of kCalls calls.
double GetCommandLineWNanoseconds()
{
    volatile LPWSTR sink = nullptr;
    double best = 1e9;
    for (int round = 0; round < kCallRounds; ++round) {
        LARGE_INTEGER before, after;
        QueryPerformanceCounter(&before);
        for (int i = 0; i < kCalls; ++i)
            sink = GetCommandLineW();
        QueryPerformanceCounter(&after);
        best = std::min(best, Milliseconds(after.QuadPart - before.QuadPart) * 1e6 / kCalls);
    }
    (void)sink;
    return best;
}

} // namespace

int main()
{
    // Launches alternate, so that a shared machine's changing load falls on both alike.
    std::vector<double> kelmStartups, bareStartups;
    {
        const ProgramCopy kelmCopy(L"startup-benchmark-kelm");
        const ProgramCopy bareCopy(L"startup-benchmark-bare", L"bare_engine_launch.exe");
        const std::wstring stampFile = kelmCopy.Folder() + L"\\entry-stamp.txt";
        const ScopedEnvironment stamp(L"UNITY_STANDIN_ENTRY_STAMP", stampFile);
        for (const ProgramCopy* copy : {&kelmCopy, &bareCopy})
            copy->WriteEngineScript({"exit 0"});
        for (int i = 0; i < kLaunches; ++i) {
            kelmStartups.push_back(StartupMilliseconds(kelmCopy.Program(), stampFile));
            bareStartups.push_back(StartupMilliseconds(bareCopy.Program(), stampFile));
        }
        DeleteFilesIn(kelmCopy.LogFolder());
    }
    if (*std::min_element(kelmStartups.begin(), kelmStartups.end()) < 0 ||
        *std::min_element(bareStartups.begin(), bareStartups.end()) < 0) {
        std::printf("a launch failed\n");
        return 1;
    }
    // The best launch shows the cost with the least of the machine's other work in it.
    for (const bool best : {false, true}) {
        const double kelm = best ? *std::min_element(kelmStartups.begin(), kelmStartups.end()) : Median(kelmStartups);
        const double bare = best ? *std::min_element(bareStartups.begin(), bareStartups.end()) : Median(bareStartups);
        std::printf("start-up to UnityMain2 (%s of %d launches each): kelm.exe %.1f ms, bare launch %.1f ms, "
                    "overhead %.1f ms (%.2fx)\n",
                    best ? "best" : "median", kLaunches, kelm, bare, kelm - bare, kelm / bare);
    }

    // The sequence itself, in this process whose libraries are loaded already; its log goes again.
    LARGE_INTEGER before, after;
    wchar_t noArguments[] = L"";
    wchar_t* arguments = noArguments;
    QueryPerformanceCounter(&before);
    SetupLauncher(&arguments);
    QueryPerformanceCounter(&after);
    DeleteLauncherLog();
    std::printf("of which the start-up sequence itself (one run in this process, libraries loaded): %.1f ms\n",
                Milliseconds(after.QuadPart - before.QuadPart));

    const double real = GetCommandLineWNanoseconds();
    static wchar_t reworked[] = L"-uniquelogs -logFile UniqueLogs/benchmark_log.txt";
    if (!InstallCommandLineHooks(reworked)) {
        std::printf("the hooks did not go in\n");
        return 1;
    }
    const double hooked = GetCommandLineWNanoseconds();
    std::printf("GetCommandLineW (best of %d rounds of %d calls): real %.2f ns, hooked %.2f ns a call (%.2fx)\n", kCallRounds, kCalls, real, hooked,
                hooked / real);
    return 0;
}
