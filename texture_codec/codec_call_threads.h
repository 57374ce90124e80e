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

}  // namespace texture_codec
