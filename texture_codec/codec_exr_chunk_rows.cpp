// A decoded chunk goes into the image row by row, with no picture-sized copy in between.
#include "codec_exr_chunk_rows.h"

#include <cstddef>

#include "codec_half.h"

namespace texture_codec {
namespace {

constexpr std::uint16_t half_one = 0x3C00;

// float_to_half(half_to_float(half)) without the round trip.
std::uint16_t quieted(std::uint16_t half) {
  const bool nan = (half & 0x7C00) == 0x7C00 && (half & 0x03FF) != 0;
  return nan ? static_cast<std::uint16_t>(half | 0x0200) : half;
}

void write_values(std::uint16_t* texels, const chunk_channel& channel, std::size_t first, std::uint32_t count) {
  if (channel.values == nullptr) {
    for (std::uint32_t x = 0; x < count; ++x) texels[4 * x] = half_one;
  } else if (channel.half) {
    const std::uint16_t* row = static_cast<const std::uint16_t*>(channel.values) + first;
    for (std::uint32_t x = 0; x < count; ++x) texels[4 * x] = quieted(row[x]);
  } else {
    const float* row = static_cast<const float*>(channel.values) + first;
    for (std::uint32_t x = 0; x < count; ++x) texels[4 * x] = float_to_half(row[x]);
  }
}

}  // namespace

void write_chunk_rows(astcenc_image& image, bool y_flip, const chunk_area& area,
                      const std::array<chunk_channel, 4>& rgba) {
  for (std::uint32_t r = 0; r < area.height; ++r) {
    const std::uint32_t picture_row = area.y + r;
    const std::uint32_t image_row = y_flip ? image.dim_y - 1 - picture_row : picture_row;
    std::uint16_t* texels = static_cast<std::uint16_t*>(image.data[0][image_row + image.dim_pad]) +
                            std::size_t{4} * (image.dim_pad + area.x);
    for (int k = 0; k < 4; ++k) write_values(texels + k, rgba[k], std::size_t{r} * area.width, area.width);
  }
}

}  // namespace texture_codec
