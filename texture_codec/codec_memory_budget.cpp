// A step's memory weighed against what is left to the process.
#include "codec_memory_budget.h"

#include "portability_memory.h"

namespace texture_codec {
namespace {

// What no estimate names: the libraries' own state, thread stacks, stream buffers, and the page
// tables and kernel records that map what a step makes resident.
constexpr std::uint64_t fixed_headroom = std::uint64_t{16} << 20;
constexpr std::uint64_t headroom_share = 64;

}  // namespace

bool fits_in_memory(std::uint64_t bytes) {
  const std::uint64_t headroom = fixed_headroom + bytes / headroom_share;
  const std::uint64_t left = portability::physical_memory_available();
  return bytes < left && headroom < left - bytes;
}

}  // namespace texture_codec
