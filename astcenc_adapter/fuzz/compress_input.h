// One fuzz input as a compression: a configuration and an image read from the bytes, compressed
// through the 2.0 interface. Shared by the libFuzzer target and its replay.
#pragma once

#include <cstddef>
#include <cstdint>

namespace compress_fuzz {

// Returns when the library took the image and compressed it; traps when a call that must succeed
// fails. Inputs too short to configure anything return at once.
void compress_input(const std::uint8_t* data, std::size_t size);

}  // namespace compress_fuzz
