// The sender's write and its wait for the reader.
#include "pipe_message_write.h"

PipeWrite WritePipeMessage(HANDLE client, const void* data, DWORD bytes)
{
    PipeWrite write{FALSE, 0, false};
    write.written = WriteFile(client, data, bytes, &write.bytes, nullptr);
    // On a pipe the flush returns once the other end has read everything written, and fails when that end
    // disconnects or closes first.
    write.taken = write.written && write.bytes == bytes && FlushFileBuffers(client);
    return write;
}
