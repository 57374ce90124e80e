// Hooks assembly functions with known prologues: redirection, trampolines, refusals and other threads.
#include "function_hooks.h"
#include "function_hooks_test_functions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// Each detour adds this to the original's result, so a hooked HookTestAddOne(5) returns 1000006
// where the unhooked one returns 6.
constexpr long long kDetourMark = 1000000;

// Each detour has its own trampoline pointer, so each case can hook its own function once per process.
template <int N> TestFunction g_Original;
template <int N> long long Detour(int x) { return kDetourMark + g_Original<N>(x); }

// DetourUpdateThread on the current thread returns NO_ERROR without suspending it. The attach
// result goes unchecked because the commit returns any recorded error.
template <int N>
LONG HookInOneTransaction(TestFunction function)
{
    g_Original<N> = function;
    EXPECT_EQ(DetourTransactionBegin(), NO_ERROR);
    EXPECT_EQ(DetourUpdateThread(GetCurrentThread()), NO_ERROR);
    DetourAttach(reinterpret_cast<PVOID*>(&g_Original<N>), reinterpret_cast<PVOID>(&Detour<N>));
    return DetourTransactionCommit();
}

// original is the g_Original<N> that the hook points at the trampoline; expected is the unhooked
// result.
struct HookCase {
    const char* name;
    LONG (*hook)(TestFunction);
    TestFunction function;
    TestFunction* original;
    int argument;
    long long expected;
    TestFunction otherEntry; // another way into the same code, or null
};

TEST(FunctionHooks, EveryCallerReachesTheDetourAndTheTrampolineRunsTheOriginal)
{
    // Bytes copied: 1+4 = 5 for the plain prologue, 4+5 = 9 with the call, 2+7 = 9 when REX.W
    // makes the immediate four bytes despite 0x66, 2+2+5 = 9 past emms, and 3 for the padded ret.
    // N = 5 belongs to the thread test.
    const HookCase cases[] = {
        {"plain prologue", HookInOneTransaction<0>, HookTestAddOne, &g_Original<0>, 5, 6, nullptr},
        {"RIP-relative load", HookInOneTransaction<1>, HookTestReadSecret, &g_Original<1>, 0, HookTestSecret, nullptr},
        {"relative call", HookInOneTransaction<2>, HookTestCallsHelper, &g_Original<2>, 0, 42, nullptr},
        {"import stub", HookInOneTransaction<3>, HookTestWineStub, &g_Original<3>, 7, 49, HookTestSquare},
        {"ret with int3 padding", HookInOneTransaction<4>, HookTestPadded, &g_Original<4>, 3, 0, nullptr},
        {"REX.W immediate behind 0x66", HookInOneTransaction<6>, HookTestWideImmediate, &g_Original<6>, 8, 9, nullptr},
        {"emms without ModRM", HookInOneTransaction<7>, HookTestEmms, &g_Original<7>, 8, 9, nullptr},
    };
    for (const HookCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.function(c.argument), c.expected);
        ASSERT_EQ(c.hook(c.function), NO_ERROR);
        EXPECT_NE(*c.original, c.function);
        EXPECT_EQ(c.function(c.argument), kDetourMark + c.expected);
        if (c.otherEntry != nullptr) {
            // The stub leads to HookTestSquare, so the detour is reached through either entry: 49
            // becomes 1000049.
            EXPECT_EQ(c.otherEntry(c.argument), kDetourMark + c.expected);
        }
        // The trampoline still runs the original code: the copied instructions, then the jump
        // back.
        EXPECT_EQ((*c.original)(c.argument), c.expected);
    }
}

TEST(FunctionHooks, UnmovablePrologueFailsTheCommitAndLeavesEveryTargetUntouched)
{
    const struct {
        const char* name;
        TestFunction refused;
    } cases[] = {
        {"short branch", HookTestShortBranch},
        {"return followed by code", HookTestTooShort},
        {"VEX encoding", HookTestVex},
        {"xbegin", HookTestXbegin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 16 bytes of each function, compared after the failed commit, show that neither was
        // written.
        uint8_t refusedBefore[16], keptBefore[16];
        std::memcpy(refusedBefore, reinterpret_cast<const void*>(c.refused), sizeof refusedBefore);
        std::memcpy(keptBefore, reinterpret_cast<const void*>(HookTestKeptWhole), sizeof keptBefore);
        TestFunction kept = HookTestKeptWhole;
        TestFunction refused = c.refused;

        ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
        // Hooking the movable function first means the refusal must also drop a hook that is
        // already planned.
        EXPECT_EQ(DetourAttach(reinterpret_cast<PVOID*>(&kept), reinterpret_cast<PVOID>(&Detour<90>)), NO_ERROR);
        EXPECT_EQ(DetourAttach(reinterpret_cast<PVOID*>(&refused), reinterpret_cast<PVOID>(&Detour<91>)),
                  ERROR_INVALID_BLOCK);
        EXPECT_EQ(DetourTransactionCommit(), ERROR_INVALID_BLOCK);

        EXPECT_EQ(std::memcmp(refusedBefore, reinterpret_cast<const void*>(c.refused), sizeof refusedBefore), 0);
        EXPECT_EQ(std::memcmp(keptBefore, reinterpret_cast<const void*>(HookTestKeptWhole), sizeof keptBefore), 0);
        EXPECT_EQ(kept, HookTestKeptWhole);
        EXPECT_EQ(refused, c.refused);
    }
    // Both still run their own code: 1 + 2 = 3; with 0, jz skips mov eax,1 and ret, so the result
    // is 0; with 5 the result is 1.
    EXPECT_EQ(HookTestKeptWhole(1), 3);
    EXPECT_EQ(HookTestShortBranch(0), 0);
    EXPECT_EQ(HookTestShortBranch(5), 1);
}

TEST(FunctionHooks, CallsOutsideTheirTransactionAreRefused)
{
    PVOID function = reinterpret_cast<PVOID>(HookTestKeptWhole);
    EXPECT_EQ(DetourAttach(&function, reinterpret_cast<PVOID>(&Detour<92>)), ERROR_INVALID_OPERATION);
    EXPECT_EQ(DetourTransactionCommit(), ERROR_INVALID_OPERATION);

    // While the transaction is open, a second Begin and a Commit from another thread are refused
    // and leave it open.
    ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
    EXPECT_EQ(DetourTransactionBegin(), ERROR_INVALID_OPERATION);
    std::thread([] { EXPECT_EQ(DetourTransactionCommit(), ERROR_INVALID_OPERATION); }).join();
    PVOID none = nullptr;
    // A null *pointer records ERROR_INVALID_HANDLE, and the commit returns it as it ends the
    // transaction.
    EXPECT_EQ(DetourAttach(&none, reinterpret_cast<PVOID>(&Detour<92>)), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DetourTransactionCommit(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(HookTestKeptWhole(1), 3);
}

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

TEST(FunctionHooks, AnEnlistedThreadRunningTheTargetIsSuspendedAndCarriesOn)
{
    std::atomic<bool> stop{false};
    std::atomic<DWORD> workerId{0};
    std::atomic<long long> lastResult{0};
    // The worker calls HookTestSpin(1) in a loop, so it is often inside the five bytes the hook
    // replaces.
    std::thread worker([&] {
        workerId.store(GetCurrentThreadId());
        while (!stop.load())
            lastResult.store(HookTestSpin(1));
    });
    // A first 2 shows the worker is running before it is enlisted.
    while (lastResult.load() != 2)
        std::this_thread::yield();
    UniqueHandle workerHandle(
        OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, workerId.load()));
    // The error is read at once, before ASSERT_NE can overwrite it.
    const DWORD openError = GetLastError();
    ASSERT_NE(workerHandle, nullptr) << "OpenThread of the worker: error " << openError;

    g_Original<5> = HookTestSpin;
    ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
    EXPECT_EQ(DetourUpdateThread(workerHandle.get()), NO_ERROR);
    EXPECT_EQ(DetourAttach(reinterpret_cast<PVOID*>(&g_Original<5>), reinterpret_cast<PVOID>(&Detour<5>)), NO_ERROR);
    EXPECT_EQ(DetourTransactionCommit(), NO_ERROR);

    // Allows up to ten seconds for the resumed worker to return 1000002 through the detour.
    const ULONGLONG deadline = GetTickCount64() + 10000;
    while (lastResult.load() != kDetourMark + 2 && GetTickCount64() < deadline)
        std::this_thread::yield();
    stop.store(true);
    worker.join();
    EXPECT_EQ(lastResult.load(), kDetourMark + 2);
}

} // namespace
