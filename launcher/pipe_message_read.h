// One message read from the server end of a pipe within a bound, so that a client that sends nothing cannot hold
// the reader.
#pragma once
#include <windows.h>

#include <atomic>

struct PipeRead {
    bool whole;  // the read succeeded
    DWORD bytes; // read, whether it succeeded or not
    DWORD error; // why it failed; ERROR_OPERATION_ABORTED when it was cancelled here
};

// One ReadFile of at most capacity bytes into buffer on the calling thread. A read on a message pipe returns as
// soon as a message has begun to arrive, so only a read that has nothing yet can wait: it is cancelled at the
// deadline, or once abandon turns true, and a message that came as it was cancelled is still taken. When the
// watch over the read cannot be set up, the read waits without a bound.
PipeRead ReadPipeMessageBy(HANDLE pipe, void* buffer, DWORD capacity, ULONGLONG deadline,
                           const std::atomic<bool>& abandon);
