// A reader-writer gate whose uses stay on one atomic counter unless a change is under way.
#include "object_gate.h"

#include <thread>

void ObjectGate::EnterShared()
{
    while (state_.fetch_add(1) & kChanging) {
        state_.fetch_sub(1);
        // Sleeps until the change has ended, then tries again.
        AcquireSRWLockShared(&change_);
        ReleaseSRWLockShared(&change_);
    }
}

void ObjectGate::LeaveShared()
{
    state_.fetch_sub(1);
}

void ObjectGate::EnterExclusive()
{
    AcquireSRWLockExclusive(&change_);
    state_.fetch_or(kChanging);
    // Uses in progress are short calls: give them the processor until they have left.
    while (state_.load() != kChanging)
        std::this_thread::yield();
}

void ObjectGate::LeaveExclusive()
{
    state_.fetch_and(~kChanging);
    ReleaseSRWLockExclusive(&change_);
}
