// Collects OutputDebugStringA text: the call raises DBG_PRINTEXCEPTION_C, which a vectored handler sees first.
#include "debug_output_capture.h"

#include <windows.h>

#include <mutex>

namespace {

// Shared by every instance, so the text is process-wide, and each new instance clears it.
std::mutex g_mutex;
std::string g_text;

LONG CALLBACK CollectDebugString(EXCEPTION_POINTERS* exception)
{
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    // Other exceptions, and print exceptions without both parameters, are left to the next
    // handler.
    if (record.ExceptionCode != DBG_PRINTEXCEPTION_C || record.NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    // Parameters: length including the terminator, then the text.
    const auto length = static_cast<std::size_t>(record.ExceptionInformation[0]);
    const auto* text = reinterpret_cast<const char*>(record.ExceptionInformation[1]);
    std::lock_guard<std::mutex> lock(g_mutex);
    // The terminator is dropped: a length of 6 for "hello" plus its terminator appends 5
    // characters. A length of 0 appends nothing.
    g_text.append(text, length > 0 ? length - 1 : 0);
    // Continuing execution resumes the code that raised the exception.
    return EXCEPTION_CONTINUE_EXECUTION;
}

} // namespace

// A first argument of 1 puts the handler at the front of the vectored list, so it sees the print
// exception before the other vectored handlers.
DebugOutputCapture::DebugOutputCapture() : handler_(AddVectoredExceptionHandler(1, CollectDebugString))
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_text.clear();
}

DebugOutputCapture::~DebugOutputCapture()
{
    RemoveVectoredExceptionHandler(handler_);
}

std::string DebugOutputCapture::Text() const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_text;
}
