// Engine log arguments: the "prev." copy of the previous engine log, and a log of its own for every launch.
#pragma once
#include <memory>

// Options are whole arguments, split as Windows splits them, in any case; the path is the next argument,
// quotes wherever they stand.

// Copies the file named after the first "-logfile" to "prev." + its file name in the same folder.
// Failures are ignored. Arguments of 8192 UTF-16 units or more are left alone.
void BackupPreviousLogFile(const wchar_t* arguments);

// Under "-uniquelogs": the arguments without their "-logfile" pair (or a last "-logfile" alone), any quote
// they leave open closed, followed by " -logFile UniqueLogs/T_I_log.txt -logId:I -launchUtc:T" for the
// launch's UTC time T and a new id I.
// Null without "-uniquelogs", and for lines whose rework would not fit 8192 units: those stay unchanged.
std::unique_ptr<wchar_t[]> ApplyUniqueLogsArgs(const wchar_t* arguments);
