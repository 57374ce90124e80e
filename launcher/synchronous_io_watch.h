// A watch over the calling thread's synchronous I/O: a thread of its own cancels it once it is due.
#pragma once
#include "owned_handles.h"

#include <windows.h>

#include <atomic>

// CreateThread, unless a test makes the watch's thread fail to start.
using WatchThreadCreation = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize,
                                            LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags, LPDWORD id);
extern WatchThreadCreation g_CreateWatchThread;

// Watches the constructing thread from construction to destruction, which waits for the watch to end: no cancel
// reaches the thread's later I/O. From the deadline on, or once abandon (when given) turns true, it cancels the
// thread's synchronous I/O at every tick, so that an I/O begun just after a cancel is cancelled too.
class SynchronousIoWatch {
public:
    SynchronousIoWatch(ULONGLONG deadline, const std::atomic<bool>* abandon);
    ~SynchronousIoWatch();
    SynchronousIoWatch(const SynchronousIoWatch&) = delete;
    SynchronousIoWatch& operator=(const SynchronousIoWatch&) = delete;

    bool Running() const { return m_watch != nullptr; }

private:
    static DWORD WINAPI Watch(void* context);
    bool Due() const;

    const ULONGLONG m_deadline;
    const std::atomic<bool>* const m_abandon;
    UniqueHandle m_watched;
    UniqueHandle m_watchedOut;
    UniqueHandle m_watch;
};
