// OpenEXR pictures decoded through the format's reference library (OpenEXRCore) into half-float
// images.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec_image.h"

namespace texture_codec {

// Decodes the first part of a file's bytes (level 0 of a tiled one) into a new 2D half-float image
// with a border of dim_pad texels, filled, and picture row r at image row r (dim_y - 1 - r with
// y_flip). R, G, B and A come from the channels choose_rgba_channels picks; a lone channel fills all
// four and a missing A is 1.0. Empty for a file it cannot read or will not hold, and for a picture
// whose image, with the file and the decoding of one chunk, would not fit in memory: that is refused
// before anything is decoded.
image_ptr decode_exr_image(const std::uint8_t* bytes, std::size_t size, std::uint32_t dim_pad, bool y_flip);

}  // namespace texture_codec
