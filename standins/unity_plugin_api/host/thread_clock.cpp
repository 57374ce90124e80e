// The processor time that a thread has used.
#include "thread_clock.h"

#include "plugin_host.h"

std::chrono::nanoseconds ThreadProcessorTime(HANDLE thread)
{
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(thread, &created, &ended, &kernel, &user))
        throw HostError("GetThreadTimes", static_cast<long>(GetLastError()));
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    // FILETIME counts 100 ns ticks.
    return std::chrono::nanoseconds(100 * (ticks(kernel) + ticks(user)));
}
