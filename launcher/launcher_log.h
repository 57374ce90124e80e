// The launcher's own log: one UTF-8 text file per launch under LocalAppDataLow, written from any thread.
#pragma once
#include <string>

// Creates this launch's log file and writes the session header; on failure logging stays off.
void OpenLauncherLog();

// One record "[level][timestamp][channel] message", flushed at once; nothing while logging is off.
void LogWrite(const char* channel, const char* level, const char* message);

// Closes and deletes this launch's log file; logging is off for the rest of the process.
void DeleteLauncherLog();

// LocalAppDataLow\company\product\LauncherLogs\<timestamp>-kelm-launcher.log, creating the folders.
std::string BuildLauncherLogPath();

// Local time as YYYYMMDD-HHMMSS-mmm.
std::string FormatLogTimestamp();
