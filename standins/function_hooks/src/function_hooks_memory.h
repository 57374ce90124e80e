// Executable memory near a hooked function for its relay and trampoline, and write access to code.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

// One hooked function's code outside the function itself. Both parts must lie within ±2 GiB of the target:
// the target's 5-byte jump reaches the relay, and copied RIP-relative operands still reach their data.
struct HookSlot {
    uint8_t trampoline[48]; // the overwritten instructions, then a jump back behind them
    uint8_t relay[16];      // an absolute jump to the detour
};

// A free slot within reach of target, or null when there is no room for one.
HookSlot* AllocateHookSlotNear(const uint8_t* target);
void ReleaseHookSlot(HookSlot* slot);

// Makes code writable for the lifetime of the object; restores the protection and flushes the
// instruction cache when it ends.
class ScopedWritableCode {
public:
    ScopedWritableCode(void* code, size_t size);
    ~ScopedWritableCode();
    ScopedWritableCode(const ScopedWritableCode&) = delete;
    ScopedWritableCode& operator=(const ScopedWritableCode&) = delete;
    bool ok() const { return ok_; }

private:
    void* code_;
    size_t size_;
    DWORD oldProtection_ = 0;
    bool ok_;
};
