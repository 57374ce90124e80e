// A call's thread count, kept per calling thread so that calls on several threads do not mix.
#include "codec_call_threads.h"

#include <algorithm>
#include <limits>

#include "codec_memory_budget.h"
#include "portability_system.h"

namespace texture_codec {
namespace {

// In the static TLS block: LeakSanitizer's scan at exit crashed on the block that dlopen allocates
// for the library's own thread variables.
__attribute__((tls_model("initial-exec"))) thread_local std::uint32_t current_count = 0;  // 0: outside any call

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

std::uint32_t threads_that_fit(std::uint64_t shared, std::uint64_t per_thread, std::uint64_t pieces) {
  // A count whose bytes pass 2^64 fits nowhere.
  const auto fits = [&](std::uint64_t count) {
    const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - shared;
    return (per_thread == 0 || count <= room / per_thread) && fits_in_memory(shared + count * per_thread);
  };
  const std::uint64_t wanted = std::min<std::uint64_t>(threads_for_call(), pieces);
  if (fits(wanted)) return static_cast<std::uint32_t>(wanted);
  // More threads never fit where fewer do not: halve the range between a count that fits and one
  // that does not.
  std::uint64_t fitting = 0;
  std::uint64_t too_many = wanted;
  while (too_many - fitting > 1) {
    const std::uint64_t middle = fitting + (too_many - fitting) / 2;
    (fits(middle) ? fitting : too_many) = middle;
  }
  return static_cast<std::uint32_t>(fitting);
}

}  // namespace texture_codec
