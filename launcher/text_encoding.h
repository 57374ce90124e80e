// UTF-8 <-> UTF-16 conversion at the Windows calls: owned text is UTF-8, Windows takes UTF-16.
#pragma once
#include <string>

std::string WideToUtf8(const wchar_t* text);
std::wstring Utf8ToWide(const std::string& text);
