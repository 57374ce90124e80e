// The transaction calls: plan hooks, then patch every target with a jump to its relay, or none.
#include "function_hooks.h"

#include "function_hooks_decoder.h"
#include "function_hooks_memory.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

// The E9 rel32 jump written at each target: one opcode byte, then a 4-byte displacement counted
// from the end of the jump.
constexpr size_t kJumpRel32Size = 5;
constexpr uint8_t kJumpAbsolute[] = {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00}; // jmp [rip+0], address follows
// 6 opcode bytes plus an 8-byte address make 14 bytes, which fits the 16-byte relay.
constexpr size_t kJumpAbsoluteSize = sizeof kJumpAbsolute + sizeof(void*);

// One planned hook: code is built in this record, and PatchAll copies it into slot only when every
// target can be written.
struct PlannedHook {
    PVOID* pointer;
    uint8_t* target;
    size_t copiedLength;    // whole instructions covering the 5-byte jump
    HookSlot code;          // the slot's contents, built before anything is written
    HookSlot* slot;
};

// After error is set, later calls return it and the commit patches nothing.
struct Transaction {
    LONG error = NO_ERROR;
    std::vector<PlannedHook> hooks;
    std::vector<HANDLE> suspendedThreads;
};

// 0 means no transaction is open; the other entry points accept calls only from the thread stored
// here.
std::atomic<DWORD> g_OwnerThread{0};
Transaction g_Transaction;

bool OwnsTransaction() { return g_OwnerThread.load() == GetCurrentThreadId(); }

// Keeps only the first failure, so the commit reports the cause rather than a follow-on error.
LONG Fail(LONG error)
{
    if (g_Transaction.error == NO_ERROR)
        g_Transaction.error = error;
    return error;
}

void WriteAbsoluteJump(uint8_t* at, const void* destination)
{
    std::memcpy(at, kJumpAbsolute, sizeof kJumpAbsolute);
    std::memcpy(at + sizeof kJumpAbsolute, &destination, sizeof destination);
}

bool FitsInt32(int64_t value)
{
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

// Whole instructions that cover the jump at target; false when one cannot be moved. A function that ends
// sooner is accepted only when int3 or nop padding fills the rest of the jump's bytes.
bool MeasureCopiedLength(const uint8_t* target, size_t& length)
{
    length = 0;
    // Decodes whole instructions until at least 5 bytes are covered, so the jump never splits one:
    // 2+3 stops at 5, and 4+7 at 11.
    while (length < kJumpRel32Size) {
        X64Instruction instruction;
        if (!DecodeX64Instruction(target + length, instruction))
            return false;
        length += instruction.length;
        // Example: 2+1 = 3 bytes, so bytes 3 and 4 must be int3 or nop for the jump to overwrite
        // only padding; length stays 3.
        if (instruction.endsFlow && length < kJumpRel32Size) {
            for (size_t i = length; i < kJumpRel32Size; ++i)
                if (target[i] != 0xCC && target[i] != 0x90)
                    return false;
            return true;
        }
    }
    return true;
}

// Copies the instructions into the trampoline at its final address, fixing their 32-bit displacements.
bool BuildTrampoline(PlannedHook& hook)
{
    // Bytes go into code, but the displacements are computed for runsAt, where they will execute.
    uint8_t* const code = hook.code.trampoline;
    const uint8_t* const runsAt = hook.slot->trampoline;
    std::memcpy(code, hook.target, hook.copiedLength);
    for (size_t at = 0; at < hook.copiedLength;) {
        X64Instruction instruction;
        DecodeX64Instruction(hook.target + at, instruction);
        if (instruction.relative32At != 0) {
            int32_t displacement;
            std::memcpy(&displacement, code + at + instruction.relative32At, sizeof displacement);
            // rel32 counts from the instruction's end, and at is the same in both copies, so the
            // shift is target - runsAt. With target 0x1000, trampoline 0x2000 and displacement
            // 0x100, the new displacement is -0xF00, which still reaches 0x1100 + at + length.
            const int64_t moved = displacement + (hook.target - runsAt);
            if (!FitsInt32(moved))
                return false;
            const int32_t fixed = static_cast<int32_t>(moved);
            std::memcpy(code + at + instruction.relative32At, &fixed, sizeof fixed);
        }
        at += instruction.length;
    }
    WriteAbsoluteJump(code + hook.copiedLength, hook.target + hook.copiedLength);
    return true;
}

// The target must already be writable.
void PatchTarget(const PlannedHook& hook)
{
    {
        // The slot is writable only while its 64 bytes are copied in; that scope closes before the
        // target is written.
        ScopedWritableCode slot(hook.slot, sizeof(HookSlot));
        std::memcpy(hook.slot, &hook.code, sizeof(HookSlot));
    }
    uint8_t jump[kJumpRel32Size] = {0xE9};
    // Example: a relay at target + 0x100 gives 0x100 - 5 = 0xFB.
    const int32_t toRelay = static_cast<int32_t>(hook.slot->relay - (hook.target + kJumpRel32Size));
    std::memcpy(jump + 1, &toRelay, sizeof toRelay);
    // The caller's pointer moves to the trampoline only after the jump is in place.
    std::memcpy(hook.target, jump, sizeof jump);
    *hook.pointer = hook.slot->trampoline;
}

// A suspended thread stopped inside the overwritten bytes continues at the same instruction in the trampoline.
void MoveThreadsOutOf(const PlannedHook& hook)
{
    // A thread at target + 2 resumes at trampoline + 2, where the same instruction was copied; a
    // thread whose context cannot be read stays where it is.
    for (HANDLE thread : g_Transaction.suspendedThreads) {
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        if (!GetThreadContext(thread, &context))
            continue;
        const uintptr_t target = reinterpret_cast<uintptr_t>(hook.target);
        if (context.Rip >= target && context.Rip < target + hook.copiedLength) {
            context.Rip = reinterpret_cast<uintptr_t>(hook.slot->trampoline) + (context.Rip - target);
            SetThreadContext(thread, &context);
        }
    }
}

// Every target is made writable before the first is written, so a refusal leaves all of them untouched.
LONG PatchAll()
{
    // Holds each target's scope until return; the destructors restore protection and flush, after
    // an early return as well.
    std::vector<std::unique_ptr<ScopedWritableCode>> writable;
    try {
        for (const PlannedHook& hook : g_Transaction.hooks) {
            writable.push_back(std::make_unique<ScopedWritableCode>(hook.target, kJumpRel32Size));
            if (!writable.back()->ok())
                return static_cast<LONG>(GetLastError());
        }
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    for (const PlannedHook& hook : g_Transaction.hooks) {
        PatchTarget(hook);
        MoveThreadsOutOf(hook);
    }
    return NO_ERROR;
}

LONG EndTransaction(LONG result)
{
    // A failed commit has patched no target, so every planned slot can go back; after a success
    // the slots stay in use.
    if (result != NO_ERROR)
        for (const PlannedHook& hook : g_Transaction.hooks)
            ReleaseHookSlot(hook.slot);
    for (HANDLE thread : g_Transaction.suspendedThreads)
        ResumeThread(thread);
    // The state is cleared before ownership is released, so the next thread to begin finds an
    // empty transaction.
    g_Transaction = Transaction{};
    g_OwnerThread.store(0);
    return result;
}

} // namespace

LONG WINAPI DetourTransactionBegin()
{
    // Succeeds only when no one owns the transaction, so a second Begin is refused even on the
    // owning thread.
    DWORD none = 0;
    if (!g_OwnerThread.compare_exchange_strong(none, GetCurrentThreadId()))
        return ERROR_INVALID_OPERATION;
    return NO_ERROR;
}

LONG WINAPI DetourUpdateThread(HANDLE thread)
{
    if (!OwnsTransaction())
        return ERROR_INVALID_OPERATION;
    if (g_Transaction.error != NO_ERROR)
        return g_Transaction.error;
    // The calling thread does the patching, so it is not suspended; the GetCurrentThread
    // pseudo-handle lands here too.
    if (GetThreadId(thread) == GetCurrentThreadId())
        return NO_ERROR;
    try {
        // Reserving before the suspend means push_back cannot throw and leave a suspended thread
        // that EndTransaction never resumes.
        g_Transaction.suspendedThreads.reserve(g_Transaction.suspendedThreads.size() + 1);
    } catch (const std::bad_alloc&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    if (SuspendThread(thread) == static_cast<DWORD>(-1))
        return Fail(static_cast<LONG>(GetLastError()));
    g_Transaction.suspendedThreads.push_back(thread);
    return NO_ERROR;
}

LONG WINAPI DetourAttach(PVOID* pointer, PVOID detour)
{
    if (!OwnsTransaction())
        return ERROR_INVALID_OPERATION;
    if (g_Transaction.error != NO_ERROR)
        return g_Transaction.error;
    if (pointer == nullptr || *pointer == nullptr || detour == nullptr)
        return Fail(ERROR_INVALID_HANDLE);

    PlannedHook hook{};
    hook.pointer = pointer;
    // The hook goes where FollowJumpStubs leads from *pointer, which may not be the address the
    // caller passed.
    hook.target = FollowJumpStubs(static_cast<uint8_t*>(*pointer));
    if (!MeasureCopiedLength(hook.target, hook.copiedLength))
        return Fail(ERROR_INVALID_BLOCK);
    try {
        // The reservation keeps push_back from throwing once a slot is held.
        g_Transaction.hooks.reserve(g_Transaction.hooks.size() + 1);
        hook.slot = AllocateHookSlotNear(hook.target);
    } catch (const std::bad_alloc&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    if (hook.slot == nullptr)
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    std::memset(&hook.code, 0xCC, sizeof hook.code);
    WriteAbsoluteJump(hook.code.relay, detour);
    // The slot never joins hooks, so EndTransaction would not release it; it must be released
    // here.
    if (!BuildTrampoline(hook)) {
        ReleaseHookSlot(hook.slot);
        return Fail(ERROR_INVALID_BLOCK);
    }
    g_Transaction.hooks.push_back(hook);
    return NO_ERROR;
}

LONG WINAPI DetourTransactionCommit()
{
    if (!OwnsTransaction())
        return ERROR_INVALID_OPERATION;
    // Ends with the recorded error: slots are released, threads resumed, and no target is written.
    if (g_Transaction.error != NO_ERROR)
        return EndTransaction(g_Transaction.error);
    return EndTransaction(PatchAll());
}
