// Compression by direct calls to the installed codec library: the baseline of the codec benchmark.
#pragma once

#include <cstdint>
#include <vector>

namespace codec_benchmark {

// Compresses 8-bit RGBA texels (rows top first) at the given 2D block size with the settings that
// the front end hands the library for "-medium", on thread_count threads, and returns the blocks.
std::vector<std::uint8_t> compress_directly(const std::vector<std::uint8_t>& rgba, std::uint32_t dim_x,
                                            std::uint32_t dim_y, std::uint32_t block_x, std::uint32_t block_y,
                                            std::uint32_t thread_count);

}  // namespace codec_benchmark
