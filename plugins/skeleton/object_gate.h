// A reader-writer gate for one object's life that costs a reader two atomic operations when no writer is
// about: many short uses at once, or one change of the object alone.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

class ObjectGate {
public:
    // A use: waits only while a change is under way or waiting.
    void EnterShared();
    void LeaveShared();
    // A change: waits for the uses in progress to end; new uses wait for the change.
    void EnterExclusive();
    void LeaveExclusive();

private:
    static constexpr std::uint32_t kChanging = 0x80000000u;

    // Uses in progress, and kChanging while a change holds or waits for the gate.
    std::atomic<std::uint32_t> state_{0};
    // Held exclusive for a whole change: a use that finds kChanging sleeps on it, and changes queue on it.
    SRWLOCK change_ = SRWLOCK_INIT;
};
