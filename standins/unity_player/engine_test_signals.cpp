// The stand-in's environment signals: a hold at load time and a time stamp at the engine's entry.
#include "engine_test_signals.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

std::wstring EnvironmentText(const wchar_t* name)
{
    wchar_t value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    // An unset or empty variable, or one too long for MAX_PATH, gives an empty string, which each
    // caller treats as not asked.
    return length > 0 && length < MAX_PATH ? value : L"";
}

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};

struct StreamCloser {
    void operator()(FILE* stream) const { fclose(stream); }
};

} // namespace

void HoldWhileLoadingIfAsked()
{
    const std::wstring eventName = EnvironmentText(L"UNITY_STANDIN_HOLD");
    if (eventName.empty())
        return;
    // The "-holding" event is set first, so the test knows the load has reached the hold. Either
    // event missing is skipped instead of failing the load.
    const std::unique_ptr<void, HandleCloser> holding(OpenEventW(EVENT_MODIFY_STATE, FALSE, (eventName + L"-holding").c_str()));
    if (holding)
        SetEvent(holding.get());
    const std::unique_ptr<void, HandleCloser> release(OpenEventW(SYNCHRONIZE, FALSE, eventName.c_str()));
    // A test that never sets the event delays the load by a minute, not for ever.
    if (release)
        WaitForSingleObject(release.get(), 60000);
}

void StampEntryIfAsked()
{
    LARGE_INTEGER now;
    // The counter is read before the environment lookup, so the stamp lies as close to the entry
    // as possible.
    QueryPerformanceCounter(&now);
    const std::wstring path = EnvironmentText(L"UNITY_STANDIN_ENTRY_STAMP");
    if (path.empty())
        return;
    // Append mode: each entry adds one decimal count on a line of its own.
    const std::unique_ptr<FILE, StreamCloser> file(_wfopen(path.c_str(), L"ab"));
    if (file)
        std::fprintf(file.get(), "%lld\n", now.QuadPart);
}
