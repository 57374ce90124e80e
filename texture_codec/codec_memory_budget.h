// The one rule by which loaders and storers refuse work that the machine cannot hold.
#pragma once

#include <cstdint>

namespace texture_codec {

// Whether a load or store that keeps `bytes` resident at its peak fits in the physical memory
// available to the process. Work that does not fit is refused before it starts: a caller that asks
// for more than the machine has is killed, not told.
bool fits_in_memory(std::uint64_t bytes);

}  // namespace texture_codec
