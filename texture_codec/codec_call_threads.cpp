// A call's thread count, kept per calling thread so that calls on several threads do not mix.
#include "codec_call_threads.h"

#include <algorithm>

#include "portability_system.h"

namespace texture_codec {
namespace {

thread_local std::uint32_t current_count = 0;  // 0: outside any call

}  // namespace

call_threads::call_threads(std::uint32_t count) : outer_(current_count) {
  current_count = std::max(count, 1u);
}

call_threads::~call_threads() {
  current_count = outer_;
}

std::uint32_t threads_for_call() {
  return current_count != 0 ? current_count : portability::logical_processor_count();
}

}  // namespace texture_codec
