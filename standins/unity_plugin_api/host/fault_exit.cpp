// An unhandled fault ends the process at once with the fault's code.
#include "fault_exit.h"

#include <windows.h>

#include <cstdio>

namespace {

LONG WINAPI EndProcessAtOnce(EXCEPTION_POINTERS* exception)
{
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    std::fprintf(stderr, "unhandled exception 0x%08lx at %p\n", static_cast<unsigned long>(record.ExceptionCode),
                 record.ExceptionAddress);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), record.ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

void EndProcessOnUnhandledFault()
{
    SetUnhandledExceptionFilter(EndProcessAtOnce);
}
