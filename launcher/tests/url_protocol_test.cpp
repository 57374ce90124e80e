// URL protocol registration read back from the real registry of the current user.
#include "url_protocol.h"

#include "child_process.h"
#include "registry_key.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::wstring kClasses = L"Software\\Classes";

// Root of the current user's class registrations; each key a test reads or writes is built under
// it.
struct StoredValue {
    bool present = false;
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    std::wstring text;

    bool operator==(const StoredValue& other) const
    {
        return present == other.present && type == other.type && bytes == other.bytes && text == other.text;
    }
};

// Queries twice: first for type and byte size, then for the data into a buffer one character
// longer than that size, so the text ends in a terminator even when the stored data has none.
StoredValue ReadValue(const std::wstring& key, const wchar_t* name)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return {};
    // Closes the key on every return below, while the queries use the raw handle.
    const UniqueRegistryKey owner(opened);
    StoredValue value;
    if (RegQueryValueExW(opened, name, nullptr, &value.type, nullptr, &value.bytes) != ERROR_SUCCESS)
        return {};
    // Example: "ab" stored with its terminator is 6 bytes, giving a buffer of 6 / 2 + 1 = 4
    // characters.
    std::wstring data(value.bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD bytes = value.bytes;
    RegQueryValueExW(opened, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &bytes);
    value.present = true;
    // Cut at the first terminator, so text holds only the characters while bytes keeps the stored
    // size that ExpectString checks.
    value.text = data.c_str();
    return value;
}

// A key exists when it can be opened for reading; the handle is closed at once.
bool KeyExists(const std::wstring& key)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

void ExpectString(const std::wstring& key, const wchar_t* name, const std::wstring& expected)
{
    const StoredValue value = ReadValue(key, name);
    SCOPED_TRACE(testing::Message() << "value " << (name ? name : L"(default)") << " of " << key);
    ASSERT_TRUE(value.present);
    EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(value.text, expected);
    EXPECT_EQ(value.bytes, (expected.size() + 1) * sizeof(wchar_t)); // stored with its terminator
}

// The four values RegisterUrlProtocol writes: the scheme key's default and empty "URL Protocol"
// values, the quoted path with ",0" as the icon, and the quoted path with "%1" as the open
// command.
void ExpectRegistered(const std::wstring& name, const std::wstring& path)
{
    const std::wstring key = kClasses + L"\\" + name;
    ExpectString(key, nullptr, L"URL:" + name + L" protocol");
    ExpectString(key, L"URL Protocol", L"");
    ExpectString(key + L"\\DefaultIcon", nullptr, L"\"" + path + L"\",0");
    ExpectString(key + L"\\shell\\open\\command", nullptr, L"\"" + path + L"\" \"%1\"");
}

// The process id suffix keeps keys and files of runs in different processes apart.
std::wstring UniqueName(const wchar_t* stem)
{
    return stem + std::to_wstring(GetCurrentProcessId());
}

TEST(UrlProtocol, RegistrationWritesTheLayoutAndAnUpdateRewritesThePath)
{
    const std::wstring name = UniqueName(L"kelmtest-layout-");
    RegisterUrlProtocol(name, L"D:\\Games\\kelm.exe");
    ExpectRegistered(name, L"D:\\Games\\kelm.exe");

    // Registering over an existing key must overwrite every value with the new path.
    RegisterUrlProtocol(name, L"E:\\New Place\\kelm.exe");
    ExpectRegistered(name, L"E:\\New Place\\kelm.exe");

    UnregisterUrlProtocol(name);
    EXPECT_FALSE(KeyExists(kClasses + L"\\" + name));
}

// Values and subkeys that RegisterUrlProtocol never wrote must go with the scheme key as well.
TEST(UrlProtocol, RemovalDeletesWhatOthersAddedUnderTheScheme)
{
    const std::wstring name = UniqueName(L"kelmtest-removal-");
    const std::wstring key = kClasses + L"\\" + name;
    RegisterUrlProtocol(name, L"D:\\Games\\kelm.exe");
    const wchar_t extra[] = L"added by another program";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"EditFlags", REG_SZ, extra, sizeof extra),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, (key + L"\\shell\\print\\command").c_str(), nullptr, REG_SZ, extra,
                              sizeof extra),
              ERROR_SUCCESS);

    UnregisterUrlProtocol(name);
    EXPECT_FALSE(KeyExists(key));
}

// What an empty name would write to or delete: the classes root itself and its direct subkeys.
struct ClassesRoot {
    // Each member is read when the object is made, so a default-constructed ClassesRoot is a
    // snapshot taken at that moment.
    StoredValue defaultValue = ReadValue(kClasses, nullptr);
    StoredValue urlProtocol = ReadValue(kClasses, L"URL Protocol");
    bool icon = KeyExists(kClasses + L"\\DefaultIcon");
    bool command = KeyExists(kClasses + L"\\shell\\open\\command");

    bool operator==(const ClassesRoot& other) const
    {
        return defaultValue == other.defaultValue && urlProtocol == other.urlProtocol && icon == other.icon
               && command == other.command;
    }
};

TEST(UrlProtocol, AnEmptyNameTouchesNoOtherAssociation)
{
    // A sibling key under Classes that must survive both calls; it is deleted at the end.
    const std::wstring sentinel = kClasses + L"\\" + UniqueName(L"kelmtest-sentinel-");
    const wchar_t data[] = L"sentinel";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, sentinel.c_str(), nullptr, REG_SZ, data, sizeof data), ERROR_SUCCESS);
    const ClassesRoot before;

    // With an empty name both calls return at once, so the snapshot taken after must equal the one
    // before.
    RegisterUrlProtocol(L"", L"D:\\Games\\.exe");
    UnregisterUrlProtocol(L"");

    EXPECT_TRUE(ClassesRoot() == before);
    EXPECT_TRUE(KeyExists(sentinel));
    RegDeleteTreeW(HKEY_CURRENT_USER, sentinel.c_str());
}

// The lifecycle hooks in real processes, run from program files named as the case says.
TEST(UrlProtocol, LifecycleHooksRegisterAndRemoveTheSchemeOfTheProgramsOwnName)
{
    const fs::path folder = fs::temp_directory_path() / UniqueName(L"kelm-url-protocol.v1-");
    fs::create_directories(folder);
    // The scheme is the file name with only its final ".exe" dropped:
    // "kelmtest-dots-<pid>.game.v2.exe" gives "kelmtest-dots-<pid>.game.v2", and a name without
    // extension is kept whole.
    const struct {
        std::wstring fileName;
        std::wstring scheme;
    } cases[] = {
        {UniqueName(L"kelmtest-dots-") + L".game.v2.exe", UniqueName(L"kelmtest-dots-") + L".game.v2"},
        {UniqueName(L"kelmtest-nodot-"), UniqueName(L"kelmtest-nodot-")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fileName);
        const fs::path program = folder / c.fileName;
        // The hooks take the scheme from the name of the running program, so the runner is copied
        // under the case's name.
        CopyBuiltProgram(L"url_protocol_hook_runner.exe", program.wstring());

        ASSERT_EQ(RunToEnd(program.wstring(), L"install"), 0u);
        ExpectRegistered(c.scheme, program.wstring());
        ASSERT_EQ(RunToEnd(program.wstring(), L"uninstall"), 0u);
        EXPECT_FALSE(KeyExists(kClasses + L"\\" + c.scheme));
    }

    const std::wstring sentinel = kClasses + L"\\" + UniqueName(L"kelmtest-sentinel-");
    const wchar_t data[] = L"sentinel";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, sentinel.c_str(), nullptr, REG_SZ, data, sizeof data), ERROR_SUCCESS);
    const ClassesRoot before;
    // A file named only ".exe" has an empty base name, so its hooks must leave the classes root
    // and the sentinel untouched.
    const fs::path nameless = folder / L".exe";
    CopyBuiltProgram(L"url_protocol_hook_runner.exe", nameless.wstring());
    ASSERT_EQ(RunToEnd(nameless.wstring(), L"install"), 0u);
    ASSERT_EQ(RunToEnd(nameless.wstring(), L"uninstall"), 0u);
    EXPECT_TRUE(ClassesRoot() == before);
    EXPECT_TRUE(KeyExists(sentinel));
    RegDeleteTreeW(HKEY_CURRENT_USER, sentinel.c_str());

    // The overload with an error code keeps a failed cleanup from throwing and failing the test.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace
