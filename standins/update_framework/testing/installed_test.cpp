// Runs a test of this program in an install copy, with the build's folder on PATH for the DLLs it links.
#include "installed_test.h"

#include <windows.h>

#include "install_fixture.h"
#include "test_process.h"
#include "vpk_layout.h"
#include "vpk_process.h"

namespace fs = std::filesystem;

namespace {

constexpr wchar_t kInsideVariable[] = L"KELM_TEST_INSIDE_INSTALL";
constexpr DWORD kInsideTimeoutMs = 120000;

// The copy finds the build's DLLs that it links but the install does not hold through PATH.
void PutBuildFolderOnPath()
{
    std::wstring path(32767, L'\0');
    path.resize(GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())));
    const std::wstring bin = TestBinFolder().wstring();
    if (path.rfind(bin + L";", 0) != 0)
        SetEnvironmentVariableW(L"PATH", (bin + L";" + path).c_str());
}

}

bool InsideInstall()
{
    return GetEnvironmentVariableW(kInsideVariable, nullptr, 0) != 0;
}

fs::path InstallRoot()
{
    return vpk::RunningExecutable().parent_path().parent_path();
}

void RunInsideInstall(const char* test_name)
{
    const fs::path program = vpk::RunningExecutable();
    TempFolder root(std::string("installed-") + test_name);
    MakeInstall(root.Path(), "KelmTests", "1.0.0", program.filename().u8string());
    PutBuildFolderOnPath();
    SetEnvironmentVariableW(kInsideVariable, L"1");
    DWORD code = 1;
    const testing::AssertionResult ran =
        RunToExit(root.Path() / vpk::kAppFolderName / program.filename(),
                  {L"--gtest_filter=" + fs::u8path(test_name).wstring()}, root.Path(), kInsideTimeoutMs, code);
    SetEnvironmentVariableW(kInsideVariable, nullptr);
    ASSERT_TRUE(ran) << "the install copy of " << test_name;
    EXPECT_EQ(code, 0u) << test_name << " failed inside the install (its output is above)";
}
