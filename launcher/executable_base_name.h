// The executable base name: the program's file name without folder and extension.
#pragma once
#include <string>

// The program's own module path, read into 260 UTF-16 units (a longer path arrives cut short).
std::wstring GetModulePath();

// The text after the last "\" of the path (all of it when there is none), cut at its last ".".
// A "/" is not a separator.
std::wstring ExecutableBaseName(const std::wstring& modulePath);

// ExecutableBaseName of GetModulePath: the URL scheme, the pipe name suffix and the "_Data" folder name.
std::wstring GetExecutableBaseName();
