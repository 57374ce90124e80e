// The command-line hooks installed for real, as start-up installs them: the whole process sees the reworked line.
#include "command_line_hooks.h"
#include "launcher_startup.h"

#include <gtest/gtest.h>
#include <shellapi.h>

namespace {

template <typename Function>
Function Export(const wchar_t* module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(module), name)));
}

wchar_t g_ReworkedW[] = L"kelm://open?Id=AbC&Name=\u4e16 -uniquelogs -logFile UniqueLogs/t_i_log.txt";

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

    ASSERT_TRUE(InstallCommandLineHooks(g_ReworkedW));
    EXPECT_EQ(g_CmdLineW, g_ReworkedW);
    // The narrow copy comes from the runtime's default locale, where a unit it cannot represent becomes '?'.
    ASSERT_NE(g_CmdLineA, nullptr);
    EXPECT_STREQ(g_CmdLineA, "kelm://open?Id=AbC&Name=? -uniquelogs -logFile UniqueLogs/t_i_log.txt");

    EXPECT_EQ(GetCommandLineW(), g_ReworkedW);
    EXPECT_EQ(Export<GetW>(L"kernel32.dll", "GetCommandLineW")(), g_ReworkedW);
    EXPECT_EQ(Export<GetW>(L"kernelbase.dll", "GetCommandLineW")(), g_ReworkedW);
    EXPECT_EQ(GetCommandLineA(), g_CmdLineA);
    EXPECT_EQ(Export<GetA>(L"kernel32.dll", "GetCommandLineA")(), g_CmdLineA);
    EXPECT_EQ(Export<GetA>(L"kernelbase.dll", "GetCommandLineA")(), g_CmdLineA);

    EXPECT_EQ(Real_GetCommandLineW(), startW);
    EXPECT_EQ(Real_GetCommandLineA(), startA);

    // The line holds the arguments only: its first entry is the deep link, not a program path.
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    ASSERT_NE(arguments, nullptr);
    EXPECT_STREQ(arguments[0], L"kelm://open?Id=AbC&Name=\u4e16");
    LocalFree(arguments);
}

} // namespace
