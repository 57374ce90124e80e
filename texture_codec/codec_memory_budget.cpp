// Loads and stores weighed against the memory the process may use.
#include "codec_memory_budget.h"

#include "portability_memory.h"

namespace texture_codec {

bool fits_in_memory(std::uint64_t bytes) {
  return bytes <= portability::physical_memory_available();
}

}  // namespace texture_codec
