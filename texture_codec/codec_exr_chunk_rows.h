// Decoded OpenEXR chunks written straight into the loader's half-float image.
#pragma once

#include <array>
#include <cstdint>

#include "codec_library.h"

namespace texture_codec {

// Where one of R, G, B and A of a decoded chunk comes from: a plane of halves or of floats, its
// rows as long as the chunk is wide; no values means 1.0.
struct chunk_channel {
  const void* values = nullptr;
  bool half = false;
};

// The area a chunk covers in the picture, rows top first.
struct chunk_area {
  std::uint32_t x, y, width, height;
};

// Writes the chunk's texels into plane 0 of a 2D half-float image, border skipped, picture row r
// going to image row r, or dim_y - 1 - r with y_flip. Each value becomes the half that
// float_to_half gives for it: halves are kept, but for the quiet bit every NaN gets.
void write_chunk_rows(astcenc_image& image, bool y_flip, const chunk_area& area,
                      const std::array<chunk_channel, 4>& rgba);

}  // namespace texture_codec
