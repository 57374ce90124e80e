// Worker threads over std::thread.
#include "portability_thread.h"

#include <system_error>

namespace portability {

thread_handle& thread_handle::operator=(thread_handle&& other) noexcept {
  // The thread still owned is joined before another is taken over, because assigning over a
  // joinable std::thread calls std::terminate.
  wait();
  thread_ = std::move(other.thread_);
  return *this;
}

void thread_handle::wait() {
  if (thread_.joinable()) thread_.join();
}

thread_handle create_thread(thread_entry entry, void* argument) {
  try {
    return thread_handle(std::thread([entry, argument] { entry(argument); }));
  } catch (const std::system_error&) {
    return {};
  }
}

}  // namespace portability
