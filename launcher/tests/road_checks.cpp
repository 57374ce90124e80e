// What the roads leave behind: the stand-in engine's records, log texts, the URL protocol's command.
#include "road_checks.h"

#include "log_files.h"
#include "registry_key.h"

#include <windows.h>

#include <sstream>

std::vector<std::string> ReadLines(const std::wstring& path)
{
    std::istringstream text(ReadFileBytes(path));
    std::vector<std::string> lines;
    // getline splits at LF and drops the trailing CR, so CR LF and LF files read alike; a last
    // line without an end still counts, and a missing file gives no lines.
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string RecordedValue(const std::vector<std::string>& record, const std::string& key)
{
    // The first line that starts with "key: " wins, later ones are ignored.
    const std::string prefix = key + ": ";
    for (const std::string& line : record)
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line.substr(prefix.size());
    return "(missing)";
}

bool ContainsInOrder(const std::string& text, const std::vector<std::string>& pieces)
{
    size_t from = 0;
    for (const std::string& piece : pieces) {
        const size_t found = text.find(piece, from);
        if (found == std::string::npos)
            return false;
        // The next search starts after the whole piece, so pieces never overlap: "abab" holds
        // "ab", "ab", but "ab" does not hold "ab", "b".
        from = found + piece.size();
    }
    return true;
}

std::wstring ProtocolCommand(const std::wstring& scheme)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, (L"Software\\Classes\\" + scheme + L"\\shell\\open\\command").c_str(), 0,
                      KEY_READ, &opened) != ERROR_SUCCESS)
        return L"(no key)";
    const UniqueRegistryKey key(opened);
    wchar_t value[1024] = {};
    // The size leaves one unit of the zeroed array unused, so the value keeps a terminator even
    // when it fills the rest without one.
    DWORD size = sizeof value - sizeof(wchar_t);
    if (RegQueryValueExW(key.get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS)
        return L"(no value)";
    return value;
}
