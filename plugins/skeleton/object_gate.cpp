// A reader-writer gate whose uses each stay on their own thread's counter unless a change is under way.
#include "object_gate.h"

namespace {

// How far a thread looks past its home counter for one of its own before it shares its home counter.
constexpr std::size_t kProbe = 8;

} // namespace

std::size_t ObjectGate::EnterShared()
{
    const std::size_t counter = CounterOfThisThread();
    for (;;) {
        // Sequentially consistent on both sides: either this use sees the flag, or the change sees this use.
        counters_[counter].uses.fetch_add(1);
        if (!changing_.load())
            return counter;
        Leave(counter);
        // Sleeps until the change has ended, then tries again.
        AcquireSRWLockShared(&change_);
        ReleaseSRWLockShared(&change_);
    }
}

void ObjectGate::LeaveShared(std::size_t counter)
{
    Leave(counter);
}

void ObjectGate::EnterExclusive()
{
    AcquireSRWLockExclusive(&change_);
    changing_.store(true);
    AcquireSRWLockExclusive(&drain_);
    for (const Counter& counter : counters_) {
        while (counter.uses.load() != 0)
            SleepConditionVariableSRW(&drained_, &drain_, INFINITE, 0);
    }
    ReleaseSRWLockExclusive(&drain_);
}

void ObjectGate::LeaveExclusive()
{
    changing_.store(false);
    ReleaseSRWLockExclusive(&change_);
}

// Thread ids are multiples of four and stay unique while their thread lives; a thread whose id has been
// used before takes over the counter of the thread that had it, which has ended.
std::size_t ObjectGate::CounterOfThisThread()
{
    const DWORD self = GetCurrentThreadId();
    const std::size_t home = (self / 4) % kCounters;
    for (std::size_t step = 0; step < kProbe; ++step) {
        const std::size_t counter = (home + step) % kCounters;
        DWORD owner = owners_[counter].load(std::memory_order_relaxed);
        if (owner == self)
            return counter;
        if (owner == 0 && owners_[counter].compare_exchange_strong(owner, self, std::memory_order_relaxed))
            return counter;
    }
    // Many threads have used the gate: this one shares its home counter, which costs time, never safety.
    return home;
}

void ObjectGate::Leave(std::size_t counter)
{
    if (counters_[counter].uses.fetch_sub(1) == 1 && changing_.load()) {
        AcquireSRWLockExclusive(&drain_);
        ReleaseSRWLockExclusive(&drain_);
        WakeConditionVariable(&drained_);
    }
}
