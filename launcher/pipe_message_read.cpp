// A pipe read with a watch beside it: a thread of its own cancels the reader's synchronous read when it is due.
#include "pipe_message_read.h"

#include "owned_handles.h"

namespace {

// How often the watch looks at the deadline and the abandon flag.
constexpr DWORD kWatchTickMs = 20;

// Watches one read from its construction to its destruction, which waits for the watch to end: no cancel can
// reach the reader's later I/O. Until the reader is out, the watch cancels again at every tick, so that a read
// begun just after a cancel is cancelled too.
class ReadWatch {
public:
    ReadWatch(ULONGLONG deadline, const std::atomic<bool>& abandon) : m_deadline(deadline), m_abandon(abandon)
    {
        // Each step runs only after the one before it succeeded, so the error is that of the step that failed.
        m_reader.reset(OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId()));
        m_readerOut.reset(m_reader ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr);
        m_watch.reset(m_readerOut ? CreateThread(nullptr, 0, Watch, this, 0, nullptr) : nullptr);
        if (!m_watch)
            m_error = GetLastError();
    }
    ~ReadWatch()
    {
        if (!m_watch)
            return;
        SetEvent(m_readerOut.get());
        WaitForSingleObject(m_watch.get(), INFINITE);
    }
    ReadWatch(const ReadWatch&) = delete;
    ReadWatch& operator=(const ReadWatch&) = delete;

    bool Running() const { return m_watch != nullptr; }
    // Why the watch could not be set up.
    DWORD Error() const { return m_error; }

private:
    static DWORD WINAPI Watch(void* context)
    {
        const ReadWatch& watch = *static_cast<const ReadWatch*>(context);
        while (WaitForSingleObject(watch.m_readerOut.get(), kWatchTickMs) == WAIT_TIMEOUT)
            if (watch.m_abandon || GetTickCount64() >= watch.m_deadline)
                CancelSynchronousIo(watch.m_reader.get());
        return 0;
    }

    const ULONGLONG m_deadline;
    const std::atomic<bool>& m_abandon;
    DWORD m_error = ERROR_SUCCESS;
    UniqueHandle m_reader;
    UniqueHandle m_readerOut;
    UniqueHandle m_watch;
};

} // namespace

PipeRead ReadPipeMessageBy(HANDLE pipe, void* buffer, DWORD capacity, ULONGLONG deadline,
                           const std::atomic<bool>& abandon)
{
    const ReadWatch watch(deadline, abandon);
    if (!watch.Running())
        return {false, 0, watch.Error()};
    DWORD bytes = 0;
    if (ReadFile(pipe, buffer, capacity, &bytes, nullptr))
        return {true, bytes, ERROR_SUCCESS};
    return {false, bytes, GetLastError()};
}
