// Registry layout of the URL scheme under HKEY_CURRENT_USER\Software\Classes; every registry error is ignored.
#include "url_protocol.h"

#include "executable_base_name.h"
#include "registry_key.h"
#include "text_encoding.h"

namespace {

UniqueRegistryKey CreateUserKey(const std::wstring& path)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disposition)
        != ERROR_SUCCESS)
        return nullptr;
    return UniqueRegistryKey(key);
}

// REG_SZ with its terminator, as readers of the value expect.
void SetStringValue(HKEY key, const wchar_t* valueName, const std::wstring& data)
{
    RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

std::wstring SchemeKey(const std::wstring& name) { return L"Software\\Classes\\" + name; }

// The base name passes through UTF-8 and back, as all text the launcher keeps.
std::wstring SchemeName() { return Utf8ToWide(WideToUtf8(GetExecutableBaseName().c_str())); }

} // namespace

void RegisterUrlProtocol(const std::wstring& name, const std::wstring& executablePath)
{
    if (name.empty())
        return;
    const std::wstring key = SchemeKey(name);
    const std::wstring quotedPath = L"\"" + executablePath + L"\"";
    // Three independent steps: creating a subkey also creates the keys above it.
    if (UniqueRegistryKey scheme = CreateUserKey(key)) {
        SetStringValue(scheme.get(), nullptr, L"URL:" + name + L" protocol");
        SetStringValue(scheme.get(), L"URL Protocol", L"");
    }
    if (UniqueRegistryKey icon = CreateUserKey(key + L"\\DefaultIcon"))
        SetStringValue(icon.get(), nullptr, quotedPath + L",0");
    if (UniqueRegistryKey command = CreateUserKey(key + L"\\shell\\open\\command"))
        SetStringValue(command.get(), nullptr, quotedPath + L" \"%1\"");
}

void UnregisterUrlProtocol(const std::wstring& name)
{
    if (name.empty())
        return;
    RegDeleteTreeW(HKEY_CURRENT_USER, SchemeKey(name).c_str());
}

// No failure crosses back into the update framework, which ends a lifecycle launch once the hook returns;
// one that escaped would reach wWinMain and start the game.
void OnAppInstalledOrUpdated(void*, const char*)
{
    try {
        RegisterUrlProtocol(SchemeName(), GetModulePath());
    } catch (...) {
    }
}

void OnAppUninstallingOrReplaced(void*, const char*)
{
    try {
        UnregisterUrlProtocol(SchemeName());
    } catch (...) {
    }
}
