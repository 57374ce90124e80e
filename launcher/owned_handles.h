// Owning holders for Windows handles and runtime streams.
#pragma once
#include <windows.h>

#include <cstdio>
#include <memory>

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// CreateFileW and CreateNamedPipeW fail with INVALID_HANDLE_VALUE, which the holder keeps as "no handle".
inline UniqueHandle OwnHandle(HANDLE handle)
{
    return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

struct StreamCloser {
    void operator()(FILE* stream) const { fclose(stream); }
};
using UniqueStream = std::unique_ptr<FILE, StreamCloser>;
