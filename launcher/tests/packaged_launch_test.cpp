// A packaged install never runs the update framework: not its start-up, lifecycle launches, log flags.
#include "program_copy.h"
#include "road_checks.h"

#include <gtest/gtest.h>
#include <windows.h>

TEST(PackagedLaunch, SkipsTheUpdateFrameworkWhateverItsArguments)
{
    ProgramCopy probe(L"packaged-launch", L"packaged_launch_probe.exe");
    const std::wstring arguments = L"--veloapp-install 1.0.0 -evpk-log-debug -evpk-log-trace -no-single-instance";

    EXPECT_EQ(RunToEnd(probe.Program(), arguments), 100u) << "start-up must return with every flag clear";
    EXPECT_EQ(ProtocolCommand(L"packaged_launch_probe"), L"(no key)");
    const std::vector<std::string> logs = probe.LogTexts();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].find("[velopack]"), std::string::npos) << logs[0];

    // Unpackaged, as Wine really reports it, the same flags are set and the same launch is a lifecycle launch.
    const ScopedEnvironment realQuery(L"KELM_PROBE_REAL_PACKAGE_QUERY", L"1");
    EXPECT_EQ(RunToEnd(probe.Program(), L"-evpk-log-debug -evpk-log-trace -no-single-instance"), 107u);
    EXPECT_EQ(RunToEnd(probe.Program(), arguments), 0u);
    EXPECT_EQ(ProtocolCommand(L"packaged_launch_probe"), L"\"" + probe.Program() + L"\" \"%1\"");
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\packaged_launch_probe");
}
