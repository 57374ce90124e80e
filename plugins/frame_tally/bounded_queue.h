// A mutex-guarded FIFO between the render thread and the game's thread that never holds more than 7.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

template <class T>
class BoundedQueue {
public:
    // Appends the item; when the queue then holds maxSize entries, drops the oldest.
    void Push(const T& item)
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(item);
        if (queue.size() >= maxSize)
            queue.pop_front();
    }

    // Moves the oldest entry to *item; false, leaving *item untouched, when the queue is empty.
    bool TryPop(T* item)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (queue.empty())
            return false;
        *item = queue.front();
        queue.pop_front();
        return true;
    }

private:
    std::deque<T> queue;
    std::mutex mutex;
    std::uint32_t maxSize = 8;
};
