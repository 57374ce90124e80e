// A reader-writer gate for one object's life: many short uses at once, or one change of the object alone.
//
// A use costs two atomic operations on a counter that belongs to the using thread, so uses on different
// threads never write the same cache line. A change raises a flag that turns new uses away, then sleeps
// until the counters have drained; the use that leaves last wakes it.
//
// Not re-entrant: a thread that holds the gate, shared or exclusive, must not enter it again. A use inside
// a use deadlocks once a change waits between the two, and a change inside a use or a change deadlocks at once.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

class ObjectGate {
public:
    // A use: waits only while a change is under way. Returns the counter that LeaveShared takes back.
    std::size_t EnterShared();
    void LeaveShared(std::size_t counter);
    // A change: sleeps until the uses in progress have left; new uses wait for the change.
    void EnterExclusive();
    void LeaveExclusive();

private:
    static constexpr std::size_t kCounters = 64;
    // Two cache lines: some processors fetch lines in pairs, which would make neighbours share.
    static constexpr std::size_t kCounterSpacing = 128;

    struct alignas(kCounterSpacing) Counter {
        std::atomic<std::uint32_t> uses{0};
    };

    std::size_t CounterOfThisThread();
    void Leave(std::size_t counter);

    // Read at every use, written only when a thread claims a counter or a change begins and ends.
    alignas(kCounterSpacing) std::atomic<bool> changing_{false};
    // The thread id that owns each counter, 0 while it is free.
    std::atomic<DWORD> owners_[kCounters] = {};
    Counter counters_[kCounters];
    // Held exclusive for a whole change: a use that finds the flag sleeps on it, and changes queue on it.
    SRWLOCK change_ = SRWLOCK_INIT;
    // A waiting change sleeps on drained_ under drain_; a leaving use takes drain_ before waking it, so the
    // wake cannot fall between the change's last look at the counters and its sleep.
    SRWLOCK drain_ = SRWLOCK_INIT;
    CONDITION_VARIABLE drained_ = CONDITION_VARIABLE_INIT;
};
