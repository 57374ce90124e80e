// Worker threads in the manner of CreateThread and WaitForSingleObject.
#pragma once

#include <cstdint>
#include <thread>

namespace portability {

using thread_entry = std::uint32_t (*)(void* argument);

// An owning thread handle. Releasing a handle whose thread still runs waits for it first, so a thread
// never outlives its handle.
class thread_handle {
 public:
  thread_handle() = default;
  explicit thread_handle(std::thread thread) : thread_(std::move(thread)) {}
  thread_handle(thread_handle&&) noexcept = default;
  thread_handle& operator=(thread_handle&& other) noexcept;
  ~thread_handle() { wait(); }

  bool started() const { return thread_.joinable(); }
  // Blocks until the thread has ended (no time-out); returns at once for an empty handle.
  void wait();

 private:
  std::thread thread_;
};

// Starts entry(argument) at once on a new thread with the default stack size. Returns an empty
// handle when the system cannot start the thread.
thread_handle create_thread(thread_entry entry, void* argument);

}  // namespace portability
