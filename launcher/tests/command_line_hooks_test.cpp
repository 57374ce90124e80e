// The command-line hooks installed for real, as start-up installs them: the whole process sees the reworked line.
#include "command_line_hooks.h"

#include "function_hooks.h"

#include <gtest/gtest.h>
#include <shellapi.h>

namespace {

template <typename Function>
LONG AttachInOwnTransaction(Function* real, Function hook)
{
    DetourTransactionBegin();
    DetourUpdateThread(GetCurrentThread());
    DetourAttach(reinterpret_cast<PVOID*>(real), reinterpret_cast<PVOID>(hook));
    return DetourTransactionCommit();
}

template <typename Function>
Function Export(const wchar_t* module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(module), name)));
}

wchar_t g_ReworkedW[] = L"kelm://open?Id=AbC -uniquelogs -logFile UniqueLogs/t_i_log.txt";
char g_ReworkedA[] = "kelm://open?Id=AbC -uniquelogs -logFile UniqueLogs/t_i_log.txt";

TEST(CommandLineHooks, EveryCallerSeesTheReworkedLineAndTheRealPointersTheOriginal)
{
    using GetW = LPWSTR(WINAPI*)();
    using GetA = LPSTR(WINAPI*)();
    const LPWSTR startW = GetCommandLineW();
    const LPSTR startA = GetCommandLineA();
    ASSERT_NE(wcsstr(startW, L"launcher_command_line_hooks_tests"), nullptr);
    // Without a reworked line the hooks pass the call on.
    EXPECT_EQ(HookedGetCommandLineW(), startW);
    EXPECT_EQ(HookedGetCommandLineA(), startA);

    g_CmdLineW = g_ReworkedW;
    g_CmdLineA = g_ReworkedA;
    ASSERT_EQ(AttachInOwnTransaction(&Real_GetCommandLineW, &HookedGetCommandLineW), NO_ERROR);
    ASSERT_EQ(AttachInOwnTransaction(&Real_GetCommandLineA, &HookedGetCommandLineA), NO_ERROR);

    EXPECT_EQ(GetCommandLineW(), g_ReworkedW);
    EXPECT_EQ(Export<GetW>(L"kernel32.dll", "GetCommandLineW")(), g_ReworkedW);
    EXPECT_EQ(Export<GetW>(L"kernelbase.dll", "GetCommandLineW")(), g_ReworkedW);
    EXPECT_EQ(GetCommandLineA(), g_ReworkedA);
    EXPECT_EQ(Export<GetA>(L"kernel32.dll", "GetCommandLineA")(), g_ReworkedA);
    EXPECT_EQ(Export<GetA>(L"kernelbase.dll", "GetCommandLineA")(), g_ReworkedA);

    EXPECT_EQ(Real_GetCommandLineW(), startW);
    EXPECT_EQ(Real_GetCommandLineA(), startA);

    // The line holds the arguments only: its first entry is the deep link, not a program path.
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    ASSERT_NE(arguments, nullptr);
    EXPECT_STREQ(arguments[0], L"kelm://open?Id=AbC");
    LocalFree(arguments);
}

} // namespace
