// One message written on the client end of a pipe, counted as delivered only once the reader has taken it.
#pragma once
#include <windows.h>

struct PipeWrite {
    BOOL written;  // WriteFile's result
    DWORD bytes;   // what WriteFile wrote
    bool taken;    // the reader has read the whole message
};

// One WriteFile of bytes from data on a client end opened for synchronous I/O, then a wait until the reader has
// read all of it: a message that the pipe accepted but the server dropped unread is not taken. Both steps wait
// without a bound; the caller bounds them with a watch.
PipeWrite WritePipeMessage(HANDLE client, const void* data, DWORD bytes);
