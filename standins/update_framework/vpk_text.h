// UTF-8 <-> UTF-16 for the stand-in framework, through the standard library's path conversion.
#pragma once
#include <filesystem>
#include <string>

namespace vpk {

inline std::wstring Widen(const std::string& utf8)
{
    return std::filesystem::u8path(utf8).wstring();
}

inline std::string Narrow(const std::wstring& wide)
{
    return std::filesystem::path(wide).u8string();
}

}
