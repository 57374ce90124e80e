// Files of the tests: the launcher log folders of the test prefix, fixtures written byte for byte.
#pragma once
#include <string>
#include <vector>

// The real LocalAppDataLow folder of this prefix, as UTF-16.
std::wstring LocalAppDataLow();

// LocalAppDataLow\company\product\LauncherLogs.
std::wstring LauncherLogsFolder(const std::wstring& company, const std::wstring& product);

// Names of the files in folder, sorted; empty when the folder does not exist.
std::vector<std::wstring> FileNamesIn(const std::wstring& folder);

// Deletes every file in folder (the folder itself stays, when it exists).
void DeleteFilesIn(const std::wstring& folder);

// The file's bytes, read while the launcher may still hold it open for writing.
std::string ReadFileBytes(const std::wstring& path);

// Creates or replaces the file with exactly these bytes, creating its folder.
void WriteFileBytes(const std::wstring& path, const std::string& bytes);

// Replaces every launcher timestamp (YYYYMMDD-HHMMSS-mmm) in text with "TS".
std::string MaskTimestamps(const std::string& text);

// Every launcher timestamp in text, in order.
std::vector<std::string> TimestampsIn(const std::string& text);
