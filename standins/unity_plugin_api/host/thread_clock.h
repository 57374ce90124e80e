// The processor time that a thread has used, for tests that tell a sleeping thread from a spinning one.
#pragma once

#include <windows.h>

#include <chrono>

// User and kernel time together; throws std::runtime_error when the thread cannot be asked.
std::chrono::nanoseconds ThreadProcessorTime(HANDLE thread);
