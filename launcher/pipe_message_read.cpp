// A pipe read under a watch, and what came in as the watch cancelled it.
#include "pipe_message_read.h"

#include "synchronous_io_watch.h"

namespace {

PipeRead ReadOnce(HANDLE pipe, void* buffer, DWORD capacity)
{
    DWORD bytes = 0;
    if (ReadFile(pipe, buffer, capacity, &bytes, nullptr))
        return {true, bytes, ERROR_SUCCESS};
    return {false, bytes, GetLastError()};
}

// A message that the pipe took between the cancel and now, which a read then takes at once. An empty message
// shows no bytes and stays behind: its sender, waiting for the reader to take it, learns that it was dropped.
bool MessageWaiting(HANDLE pipe)
{
    DWORD available = 0;
    return PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0;
}

} // namespace

PipeRead ReadPipeMessageBy(HANDLE pipe, void* buffer, DWORD capacity, ULONGLONG deadline,
                           const std::atomic<bool>& abandon)
{
    PipeRead read;
    {
        // Without a watch nothing cancels the read: it waits as a plain ReadFile does.
        const SynchronousIoWatch watch(deadline, &abandon);
        read = ReadOnce(pipe, buffer, capacity);
    }
    if (read.error == ERROR_OPERATION_ABORTED && MessageWaiting(pipe))
        read = ReadOnce(pipe, buffer, capacity);
    return read;
}
