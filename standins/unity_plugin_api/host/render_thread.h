// The engine's render thread: runs posted tasks one after another on one thread of its own.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

class RenderThread {
public:
    RenderThread();
    ~RenderThread();
    RenderThread(const RenderThread&) = delete;
    RenderThread& operator=(const RenderThread&) = delete;

    // Queues a task; the future carries its completion or its exception.
    std::future<void> Post(std::function<void()> task);
    // Runs a task on the render thread and waits for it; rethrows what it threw.
    void Run(std::function<void()> task) { Post(std::move(task)).get(); }

private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};
