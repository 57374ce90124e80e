// The one rule by which every step of a call refuses work that the machine cannot hold.
#pragma once

#include <cstdint>

namespace texture_codec {

// Whether a step that makes `bytes` more resident at its peak, beside everything the process (or its
// memory group) holds already, fits in the physical memory left to it. Work that does not fit is
// refused before it starts: a caller that asks for more than the machine has is killed, not told.
// So a step weighs only what it adds, all of it in one estimate, before it allocates any of it.
bool fits_in_memory(std::uint64_t bytes);

}  // namespace texture_codec
