// Owning holders for the Windows handles and C streams of the stand-in framework.
#pragma once
#include <windows.h>

#include <cstdio>
#include <memory>

namespace vpk {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// INVALID_HANDLE_VALUE and null both mean "no handle".
inline UniqueHandle OwnHandle(HANDLE handle)
{
    return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

inline UniqueFile OpenFile(const wchar_t* path, const wchar_t* mode)
{
    return UniqueFile(_wfopen(path, mode));
}

}
