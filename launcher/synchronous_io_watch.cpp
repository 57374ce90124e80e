// The watch thread: it looks at the deadline and the abandon flag every tick until the watched thread is out.
#include "synchronous_io_watch.h"

namespace {

constexpr DWORD kWatchTickMs = 20;

} // namespace

WatchThreadCreation g_CreateWatchThread = CreateThread;

SynchronousIoWatch::SynchronousIoWatch(ULONGLONG deadline, const std::atomic<bool>* abandon)
    : m_deadline(deadline), m_abandon(abandon)
{
    // Each step runs only after the one before it succeeded.
    m_watched.reset(OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId()));
    m_watchedOut.reset(m_watched ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr);
    m_watch.reset(m_watchedOut ? g_CreateWatchThread(nullptr, 0, Watch, this, 0, nullptr) : nullptr);
}

SynchronousIoWatch::~SynchronousIoWatch()
{
    if (!m_watch)
        return;
    SetEvent(m_watchedOut.get());
    WaitForSingleObject(m_watch.get(), INFINITE);
}

bool SynchronousIoWatch::Due() const
{
    return (m_abandon && *m_abandon) || GetTickCount64() >= m_deadline;
}

DWORD WINAPI SynchronousIoWatch::Watch(void* context)
{
    const SynchronousIoWatch& watch = *static_cast<const SynchronousIoWatch*>(context);
    while (WaitForSingleObject(watch.m_watchedOut.get(), kWatchTickMs) == WAIT_TIMEOUT)
        if (watch.Due())
            CancelSynchronousIo(watch.m_watched.get());
    return 0;
}
