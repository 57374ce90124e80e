// Row-by-row movement between packed container data and the rows of an astcenc_image.
#include "codec_texel_packing.h"

#include <cstring>

namespace texture_codec {
namespace {

// Bytes per channel value: 2 for half floats, 1 for any other data type; both row walkers size
// their offsets from it.
std::size_t channel_bytes(const astcenc_image& image) {
  return image.data_type == ASTCENC_TYPE_F16 ? 2 : 1;
}

}  // namespace

// The row length is texel_bytes * width rounded up to row_alignment, and the slice and total sizes
// follow by multiplication; each step is overflow-checked, and when false is returned, size may
// hold partial results.
bool packed_image_size(std::uint32_t texel_bytes, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                       packed_size& size, std::uint32_t row_alignment) {
  std::uint32_t texel_row = 0;
  if (__builtin_mul_overflow(texel_bytes, width, &texel_row) ||
      __builtin_add_overflow(texel_row, row_alignment - 1, &size.row_bytes)) {
    return false;
  }
  // Adding alignment - 1 and then dropping the remainder rounds up: 3 * 5 = 15 with alignment 4
  // becomes 15 + 3 = 18, minus 18 % 4 = 2, giving 16.
  size.row_bytes -= size.row_bytes % row_alignment;
  return !__builtin_mul_overflow(size.row_bytes, height, &size.slice_bytes) &&
         !__builtin_mul_overflow(size.slice_bytes, depth, &size.total_bytes);
}

void unpack_file_texels(astcenc_image& image, const std::uint8_t* data, const packed_size& size,
                        scanline_layout layout, bool y_flip) {
  const std::uint32_t pad = image.dim_pad;
  // Each image row starts with pad border texels of four channels, so the interior begins 4 * pad
  // * channel bytes in: 16 bytes for pad 2 with half floats.
  const std::size_t first_texel = 4 * pad * channel_bytes(image);
  for (std::uint32_t z = 0; z < image.dim_z; ++z) {
    // Only a volume has border planes; a 2D image uses plane 0.
    const std::uint32_t plane = image.dim_z > 1 ? z + pad : z;
    for (std::uint32_t y = 0; y < image.dim_y; ++y) {
      const std::uint32_t row = (y_flip ? image.dim_y - 1 - y : y) + pad;
      // Offsets use the data's own strides, alignment padding included, widened to size_t before
      // multiplying.
      const std::uint8_t* source = data + std::size_t{z} * size.slice_bytes + std::size_t{y} * size.row_bytes;
      auto* destination = static_cast<std::uint8_t*>(image.data[plane][row]) + first_texel;
      convert_ktx_scanline(destination, source, static_cast<int>(image.dim_x), layout);
    }
  }
}

std::unique_ptr<std::uint8_t[]> pack_image_texels(const astcenc_image& image, int channels, bool y_flip,
                                                  const packed_size& size) {
  static constexpr int kept_channels[4][4] = {{0}, {0, 3}, {0, 1, 2}, {0, 1, 2, 3}};
  // Row channels - 1 of the table lists the image channels each file texel keeps.
  const int* kept = kept_channels[channels - 1];
  const std::size_t value_bytes = channel_bytes(image);
  std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[size.total_bytes]);
  std::uint8_t* out = data.get();
  for (std::uint32_t z = 0; z < image.dim_z; ++z) {
    for (std::uint32_t y = 0; y < image.dim_y; ++y) {
      // No border is skipped, so z and the row index address image.data directly.
      const auto* row = static_cast<const std::uint8_t*>(image.data[z][y_flip ? image.dim_y - 1 - y : y]);
      for (std::uint32_t x = 0; x < image.dim_x; ++x) {
        for (int k = 0; k < channels; ++k) {
          // Channel k of texel x sits (4x + kept[k]) values into the row, e.g. half-float alpha of
          // texel 2 at (8 + 3) * 2 = 22 bytes; output rows go back to back with no padding.
          std::memcpy(out, row + (std::size_t{4} * x + kept[k]) * value_bytes, value_bytes);
          out += value_bytes;
        }
      }
    }
  }
  return data;
}

}  // namespace texture_codec
