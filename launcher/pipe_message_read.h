// One message read from the server end of a pipe, within a bound, so that a silent client cannot hold the reader.
#pragma once
#include <windows.h>

#include <atomic>

struct PipeRead {
    bool whole;  // the read succeeded
    DWORD bytes; // read, whether it succeeded or not
    DWORD error; // why it failed; ERROR_OPERATION_ABORTED when it was cancelled here
};

// One ReadFile of at most capacity bytes into buffer on the calling thread. A read still waiting for a message
// at the deadline, or once abandon turns true, is cancelled; a read that has its message completes as ReadFile's
// does. Fails without reading when the watch over the read cannot be set up.
PipeRead ReadPipeMessageBy(HANDLE pipe, void* buffer, DWORD capacity, ULONGLONG deadline,
                           const std::atomic<bool>& abandon);
