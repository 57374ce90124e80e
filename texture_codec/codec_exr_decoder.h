// OpenEXR pictures decoded through the format's reference library (OpenEXRCore) into float RGBA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace texture_codec {

// Texels of four floats R, G, B, A, rows top first, width x height of them.
struct exr_picture {
  std::vector<float> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Decodes the first part of a file's bytes (level 0 of a tiled one) as tinyexr's LoadEXR would
// assemble its default layer: a lone channel fills all four, otherwise R, G and B must be among the
// first four channels and a missing A is 1.0. False for a file it cannot read or will not hold.
bool decode_exr(const std::uint8_t* bytes, std::size_t size, exr_picture& picture);

}  // namespace texture_codec
