// What the roads leave behind: the stand-in engine's records, log texts, the URL protocol's command.
#pragma once
#include <string>
#include <vector>

// The lines of a text file, LF or CR LF; empty when it does not exist.
std::vector<std::string> ReadLines(const std::wstring& path);

// What the stand-in engine recorded under key: the text after "key: " on the first line that starts so,
// or "(missing)".
std::string RecordedValue(const std::vector<std::string>& record, const std::string& key);

// True when every piece occurs in text, each after the one before.
bool ContainsInOrder(const std::string& text, const std::vector<std::string>& pieces);

// The command value of the URL protocol of scheme under HKEY_CURRENT_USER, or "(no key)" / "(no value)".
std::wstring ProtocolCommand(const std::wstring& scheme);
