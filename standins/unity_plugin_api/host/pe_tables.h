// Names in a DLL file's export and import tables, read from the file itself.
#pragma once

#include <string>
#include <vector>

// Exported names, sorted. Throws std::runtime_error when the file is not a 64-bit PE image.
std::vector<std::string> DllExportNames(const std::wstring& path);
// Names of the imported DLLs, lower case, in table order. Throws like DllExportNames.
std::vector<std::string> DllImportNames(const std::wstring& path);
