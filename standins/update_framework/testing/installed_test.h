// Tests that need an installed app run again in a fresh install copy of the test program itself.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>

// True in the copy started by RunInsideInstall.
bool InsideInstall();
// The install root of that copy: the folder above its "current" folder.
std::filesystem::path InstallRoot();
// Installs this program as version 1.0.0 in a temporary root, runs the one test there and expects it to pass.
void RunInsideInstall(const char* test_name);

class InsideInstallTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!InsideInstall())
            GTEST_SKIP() << "runs only inside an install, started by its Installed twin";
    }
};

// INSTALLED_TEST(Name) { body } runs body in an install copy of this program, as its own process.
#define INSTALLED_TEST(name)                                                                                          \
    TEST(Installed, name) { RunInsideInstall("InsideInstallTest." #name); }                                             \
    TEST_F(InsideInstallTest, name)
