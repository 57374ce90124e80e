// PNG files decoded by libpng, the format's reference library, from bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec_image.h"

namespace texture_codec {

// Whether the bytes begin with the PNG signature; such files go to decode_png_file alone.
bool is_png_file(const std::uint8_t* data, std::size_t size);

// The 8-bit RGBA image of a PNG file, texels as stb_image gives them: grey, palettes and tRNS expanded
// to RGBA, 16-bit samples reduced to their high byte, gamma ignored. A wrong CRC or Adler-32 and bytes
// after the image data are accepted; anything libpng calls an error, a palette index past the PLTE
// and a picture that cannot fit in memory are refused with an empty pointer.
image_ptr decode_png_file(const std::uint8_t* data, std::size_t size, std::uint32_t dim_pad, bool y_flip);

}  // namespace texture_codec
