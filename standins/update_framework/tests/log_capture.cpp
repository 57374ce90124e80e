// The collector is a framework log callback; records may come from any thread.
#include "log_capture.h"

#include <mutex>

#include "velopack.h"

namespace {

// g_mutex guards g_records, because Collect may run on the framework's threads.
std::mutex g_mutex;
std::vector<LogRecord> g_records;

void Collect(void*, const char* level, const char* message)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_records.push_back({level, message});
}

}

void StartLogCapture()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Clearing and registering under the same lock keeps a record from an earlier test out of the
    // new capture.
    g_records.clear();
    vpkc_set_logger(Collect, nullptr);
}

std::vector<LogRecord> CapturedLog()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Returns a copy, so callers can walk the records without holding the lock.
    return g_records;
}

bool CapturedLevel(const std::string& level)
{
    for (const LogRecord& record : CapturedLog()) {
        if (record.level == level)
            return true;
    }
    return false;
}
