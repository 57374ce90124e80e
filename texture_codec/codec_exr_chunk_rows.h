// Decompressed OpenEXR chunks written straight into the loader's half-float image.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "codec_library.h"

namespace texture_codec {

enum class sample_type : std::uint8_t { half, float32, uint32 };

// A channel as a decompressed chunk stores it: every line of the chunk whose picture row is a
// multiple of y_sampling holds samples_per_line of its samples, little-endian.
struct stored_channel {
  sample_type type;
  std::int32_t y_sampling;
  std::uint32_t samples_per_line;
};

// The area a chunk covers in the picture, rows top first.
struct chunk_area {
  std::uint32_t x, y, width, height;
};

// What a decompressed chunk holds, line by line and, on each line, channel by channel, in the order
// of `channels`; first_row is the picture row of its first line as the file counts rows.
struct decompressed_chunk {
  const std::uint8_t* bytes;
  std::uint64_t size;
  std::int64_t first_row;
  chunk_area area;
};

// Writes the chunk's texels into plane 0 of a 2D half-float image, border skipped, picture row r
// going to image row r, or dim_y - 1 - r with y_flip. R, G, B and A come from the channels that
// rgba_of names (-1: 1.0), which must hold a sample for every texel. Each value becomes the half that
// float_to_half gives for it: halves are kept, but for the quiet bit every NaN gets. False, with the
// image partly written, when the chunk's size is not exactly what its channels take.
bool write_chunk_rows(astcenc_image& image, bool y_flip, const decompressed_chunk& chunk,
                      const std::vector<stored_channel>& channels, const std::array<int, 4>& rgba_of);

}  // namespace texture_codec
