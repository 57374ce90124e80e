// One running copy per session and executable name: the named pipe, its sender and the game's exports.
#pragma once
#include <windows.h>

#include <string>

// "\\.\pipe\" + session number + "-" + executable base name, built on the first call.
const std::wstring& GetPipeName();

// Creates the server end of the pipe, the pipe the game's exports serve. Returns ERROR_SUCCESS, or the
// creation error, ERROR_ACCESS_DENIED when another copy owns the name; any failure leaves the pipe off.
DWORD CreateSingleInstancePipe();

// CreateNamedPipeW, unless a test stands in for a name that another copy owns: Wine does not enforce
// FILE_FLAG_FIRST_PIPE_INSTANCE.
using PipeCreation = HANDLE(WINAPI*)(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances,
                                     DWORD outBufferSize, DWORD inBufferSize, DWORD defaultTimeOut,
                                     LPSECURITY_ATTRIBUTES security);
extern PipeCreation g_CreateNamedPipe;

// How long the wait gives a connected client to begin its message: a sender writes as soon as it connects, so a
// second costs no link, and a link queued behind a client that sends nothing still arrives within its sender's
// five seconds. Tests shorten it to reach the moments around it.
extern DWORD g_FirstByteBoundMs;

// Delivers text as one message to the copy that owns the pipe, within about five seconds in all: connecting,
// waiting while its one instance is busy, writing, and waiting for the copy to read it; what is not done by then
// is cancelled. With verbose, logs each step. True only once the copy has read the whole message.
bool SendPipeMessage(const wchar_t* text, bool verbose);

// 1 while the pipe is on, else 0.
extern "C" __declspec(dllexport) int kelm_win_ipc_IsEnabled();

// Blocks until a client sends one message. Returns the UTF-16 units received (at most capacity, no
// terminator added), -1 when no client could be connected, -2 when the pipe is off or the quit message came.
// A client that has sent nothing by the first-byte bound is dropped, and the wait goes on. After a whole
// message the wait lets its client close first, within the same bound.
extern "C" __declspec(dllexport) int kelm_win_ipc_WaitForNextMessageUtf16(wchar_t* buffer, int capacity);

// Ends the pipe: the next wait returns -2 and turns it off. A thread blocked in the wait gets the quit
// message from this process's own pipe; one reading from a client that sends nothing drops it and gets -2,
// unless that client's message came as it did, which the game then gets first.
// Returns within about 250 ms, never waiting for a busy instance.
extern "C" __declspec(dllexport) void kelm_win_ipc_Shutdown();
