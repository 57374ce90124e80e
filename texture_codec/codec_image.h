// Image buffers: astcenc_image records with a border, their channel count and flat RGBA conversions.
#pragma once

#include <cstdint>
#include <memory>

#include "codec_library.h"

namespace texture_codec {

// Releases the texel block, the row table, the plane table and the record; null is ignored.
void destroy_image(astcenc_image* image);

struct image_deleter {
  void operator()(astcenc_image* image) const { destroy_image(image); }
};
using image_ptr = std::unique_ptr<astcenc_image, image_deleter>;

// The bytes create_image would allocate for its texels, border included, and its row and plane
// tables; 0 when it would refuse the size.
std::uint64_t image_stored_bytes(int bit_depth, std::uint32_t dim_x, std::uint32_t dim_y, std::uint32_t dim_z,
                                 std::uint32_t dim_pad);

// A new image of dim_x x dim_y x dim_z texels with a border of dim_pad texels on every side (no
// border planes when dim_z is 1), every channel value zero: 8-bit channels for bit_depth 8, half
// floats for 16. An empty pointer when a size is 0, the stored image would hold 2^32 channel values
// or more, or its texel block and tables do not fit in memory (fits_in_memory) or cannot be
// allocated. The block's pages become resident only as they are written.
image_ptr create_image(int bit_depth, std::uint32_t dim_x, std::uint32_t dim_y, std::uint32_t dim_z,
                       std::uint32_t dim_pad);

// Copies the nearest image texel into each border texel, along every axis.
void fill_image_border(astcenc_image& image);

// 1 grey, 2 grey with alpha, 3 colour, 4 colour with alpha, from the raw stored channel values.
// Takes an image without a border.
int count_image_channels(const astcenc_image& image);

// Flat arrays hold R, G, B, A per texel, dim_y rows of dim_x texels, row 0 first. With y_flip, array
// row r is image row dim_y - 1 - r. The conversions read or write plane 0 only.

// A new 2D half-float image with its border filled, from 4 x dim_x x dim_y floats.
image_ptr image_from_float_rgba(const float* rgba, std::uint32_t dim_x, std::uint32_t dim_y,
                                std::uint32_t dim_pad, bool y_flip);

// 8-bit values become v x (1/255) in single precision; half floats pass through unclamped.
std::unique_ptr<float[]> image_to_float_rgba(const astcenc_image& image, bool y_flip);

// Rows first_row to first_row + row_count - 1 of the array image_to_float_rgba would give, into
// `out`, which holds 4 x dim_x x row_count floats.
void image_rows_to_float_rgba(const astcenc_image& image, std::uint32_t first_row, std::uint32_t row_count,
                              bool y_flip, float* out);

// Half floats are clamped to 0..1 (NaN to 0) and rounded as (int)(f x 255 + 0.5).
std::unique_ptr<std::uint8_t[]> image_to_unorm8_rgba(const astcenc_image& image, bool y_flip);

}  // namespace texture_codec
