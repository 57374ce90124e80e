// The executable base name, derived from the module path by one rule wherever it is needed.
#include "executable_base_name.h"

#include <windows.h>

std::wstring GetModulePath()
{
    wchar_t path[260];
    const DWORD length = GetModuleFileNameW(nullptr, path, 260);
    // A path longer than the buffer is cut to 259 units and still terminated.
    return std::wstring(path, length < 260 ? length : 259);
}

std::wstring ExecutableBaseName(const std::wstring& modulePath)
{
    const size_t lastSlash = modulePath.rfind(L'\\');
    std::wstring name = lastSlash == std::wstring::npos ? modulePath : modulePath.substr(lastSlash + 1);
    const size_t lastDot = name.rfind(L'.');
    if (lastDot != std::wstring::npos)
        name.resize(lastDot);
    return name;
}

std::wstring GetExecutableBaseName()
{
    return ExecutableBaseName(GetModulePath());
}
