// Slots for relays and trampolines, carved from 64 KiB blocks placed within ±2 GiB of their targets.
#include "function_hooks_memory.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr uintptr_t kBlockSize = 64 * 1024; // the allocation granularity of Windows
// Slots are laid back to back from a block's base, and sizeof(HookSlot) decides how many fit in
// one block.
constexpr size_t kSlotsPerBlock = kBlockSize / sizeof(HookSlot);
// Keeps every byte of a block within a signed 32-bit displacement of every byte of the target's code.
constexpr uintptr_t kReach = 0x7FFF0000 - 2 * kBlockSize;

// The used count holds how many slots of the block have been handed out in order. A released slot
// never returns to its block, only to the free list.
struct Block {
    uint8_t* base;
    size_t used;
};

// One mutex guards both the block list and the free list, and no block is ever released.
std::mutex g_SlotMutex;
std::vector<Block> g_Blocks;
std::vector<HookSlot*> g_FreeSlots;

// The distance is taken both ways, so the test holds whether the slot lies above or below the
// target.
bool WithinReach(uintptr_t a, uintptr_t b) { return (a > b ? a - b : b - a) <= kReach; }

// VirtualAlloc is asked for exactly this address and returns null when the range is taken, so the
// callers move on. The pages are execute-read, so writing them needs ScopedWritableCode.
uint8_t* TryReserveBlock(uintptr_t at)
{
    return static_cast<uint8_t*>(
        VirtualAlloc(reinterpret_cast<void*>(at), kBlockSize, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READ));
}

// The nearest block above target, so copied RIP-relative operands keep the widest reach to their data.
uint8_t* ReserveBlockAbove(uintptr_t target, uintptr_t highest)
{
    // The upward walk queries each region and jumps to its end until the upper bound is reached.
    for (uintptr_t at = target; at < highest;) {
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery(reinterpret_cast<void*>(at), &region, sizeof region) == 0)
            return nullptr;
        const uintptr_t regionEnd = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
        // The start is rounded up to the block size; for example, 0x7FF612345678 becomes
        // 0x7FF612350000.
        const uintptr_t start = (at + kBlockSize - 1) & ~(kBlockSize - 1);
        if (region.State == MEM_FREE && start + kBlockSize <= std::min(regionEnd, highest))
            if (uint8_t* block = TryReserveBlock(start))
                return block;
        at = regionEnd;
    }
    return nullptr;
}

// The nearest block below target.
uint8_t* ReserveBlockBelow(uintptr_t target, uintptr_t lowest)
{
    // This mirrors the upward walk. It queries at - 1 for the region just below, then steps down
    // to that region's start.
    for (uintptr_t at = target; at > lowest;) {
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery(reinterpret_cast<void*>(at - 1), &region, sizeof region) == 0)
            return nullptr;
        const uintptr_t regionStart = reinterpret_cast<uintptr_t>(region.BaseAddress);
        // This is the highest block-aligned start whose block ends at or before at.
        const uintptr_t start = ((at - kBlockSize) & ~(kBlockSize - 1));
        // The at >= kBlockSize check rejects a start that wrapped below zero when at was small.
        if (region.State == MEM_FREE && at >= kBlockSize && start >= std::max(regionStart, lowest))
            if (uint8_t* block = TryReserveBlock(start))
                return block;
        at = regionStart;
    }
    return nullptr;
}

uint8_t* ReserveBlockNear(uintptr_t target)
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    // The search window is the target plus or minus kReach, clipped to the application address
    // range and kept from underflowing for low targets.
    const uintptr_t lowest = std::max(reinterpret_cast<uintptr_t>(info.lpMinimumApplicationAddress),
                                      target > kReach ? target - kReach : 0);
    const uintptr_t highest = std::min(reinterpret_cast<uintptr_t>(info.lpMaximumApplicationAddress),
                                       target + kReach);
    // The search tries above the target first and below it only when nothing above fits.
    if (uint8_t* block = ReserveBlockAbove(target, highest))
        return block;
    return ReserveBlockBelow(target, lowest);
}

} // namespace

HookSlot* AllocateHookSlotNear(const uint8_t* target)
{
    const uintptr_t where = reinterpret_cast<uintptr_t>(target);
    std::lock_guard<std::mutex> lock(g_SlotMutex);
    // A freed slot within reach is reused before any new block space is taken.
    for (auto it = g_FreeSlots.begin(); it != g_FreeSlots.end(); ++it) {
        HookSlot* slot = *it;
        if (WithinReach(reinterpret_cast<uintptr_t>(slot), where)) {
            g_FreeSlots.erase(it);
            return slot;
        }
    }
    auto block = std::find_if(g_Blocks.begin(), g_Blocks.end(), [&](const Block& b) {
        return b.used < kSlotsPerBlock && WithinReach(reinterpret_cast<uintptr_t>(b.base), where);
    });
    // When no block in reach has room, a new one is reserved near this target.
    if (block == g_Blocks.end()) {
        uint8_t* base = ReserveBlockNear(where);
        if (base == nullptr)
            return nullptr;
        block = g_Blocks.insert(g_Blocks.end(), Block{base, 0});
    }
    // The next unused slot of the block is handed out and counted.
    return reinterpret_cast<HookSlot*>(block->base) + block->used++;
}

void ReleaseHookSlot(HookSlot* slot)
{
    std::lock_guard<std::mutex> lock(g_SlotMutex);
    try {
        // A released slot goes to the free list, not back to its block.
        g_FreeSlots.push_back(slot);
    } catch (const std::bad_alloc&) {
        // The slot is only lost to later hooks.
    }
}

// The range is made writable at once, and ok_ records whether that worked, so the destructor
// restores only what was changed.
ScopedWritableCode::ScopedWritableCode(void* code, size_t size)
    : code_(code), size_(size), ok_(VirtualProtect(code, size, PAGE_EXECUTE_READWRITE, &oldProtection_) != 0)
{
}

ScopedWritableCode::~ScopedWritableCode()
{
    if (!ok_)
        return;
    DWORD ignored;
    VirtualProtect(code_, size_, oldProtection_, &ignored);
    // The saved protection is restored, then the instruction cache is flushed so the processor
    // runs the new bytes.
    FlushInstructionCache(GetCurrentProcess(), code_, size_);
}
