// Collects the framework's log records in the test process.
#pragma once
#include <string>
#include <vector>

struct LogRecord {
    std::string level;
    std::string message;
};

// Registers the collector with the framework and forgets earlier records.
void StartLogCapture();
std::vector<LogRecord> CapturedLog();
bool CapturedLevel(const std::string& level);
