// The framework's log: every record goes to the callback the application registered, if any.
#pragma once
#include <string>

#include "velopack.h"

namespace vpk {

void SetLogger(vpkc_log_callback_t callback, void* user_data);
// level is one of "error", "warn", "info", "debug", "trace".
void Log(const char* level, const std::string& message);

}
