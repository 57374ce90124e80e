// The threads an ASTCCodec call was given, for the steps whose interfaces do not carry them.
#pragma once

#include <cstdint>

namespace texture_codec {

// While one lives, work started on its thread may use `count` threads (at least 1). Calls on other
// threads keep their own count.
class call_threads {
 public:
  explicit call_threads(std::uint32_t count);
  ~call_threads();
  call_threads(const call_threads&) = delete;
  call_threads& operator=(const call_threads&) = delete;

 private:
  std::uint32_t outer_;
};

// The count of the innermost call_threads of this thread; every logical processor outside a call.
std::uint32_t threads_for_call();

// How many of the call's threads, at most one a piece of work, fit in memory when each keeps
// `per_thread` bytes beside the `shared` bytes that the work keeps anyway: fewer than the call's
// where more would not fit, and 0 where one would not.
std::uint32_t threads_that_fit(std::uint64_t shared, std::uint64_t per_thread, std::uint64_t pieces);

}  // namespace texture_codec
