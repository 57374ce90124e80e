// JPEG files written by libjpeg-turbo into memory, for the tests and the load benchmark.
#pragma once

#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace codec_test {

// A JPEG of `width` x `height` samples of `colour_space` (`components` bytes a texel, rows top first),
// `set_up` choosing the encoder's options after its defaults.
std::vector<std::uint8_t> write_jpeg(int width, int height, int components, J_COLOR_SPACE colour_space,
                                     const std::uint8_t* samples,
                                     const std::function<void(jpeg_compress_struct&)>& set_up);

}  // namespace codec_test
