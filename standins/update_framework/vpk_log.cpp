// Passes log records to the registered callback; records come from any thread.
#include "vpk_log.h"

#include <mutex>

namespace vpk {

namespace {
std::mutex g_loggerMutex;
vpkc_log_callback_t g_logger = nullptr;
void* g_loggerUserData = nullptr;
}

void SetLogger(vpkc_log_callback_t callback, void* user_data)
{
    std::lock_guard<std::mutex> lock(g_loggerMutex);
    g_logger = callback;
    g_loggerUserData = user_data;
}

void Log(const char* level, const std::string& message)
{
    vpkc_log_callback_t callback;
    void* user_data;
    {
        std::lock_guard<std::mutex> lock(g_loggerMutex);
        callback = g_logger;
        user_data = g_loggerUserData;
    }
    // Called outside the lock: the callback may take locks of its own.
    if (callback != nullptr)
        callback(user_data, level, message.c_str());
}

}
