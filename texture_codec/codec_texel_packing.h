// Texel data of the KTX and DDS containers (rows one after another, each padded to its alignment,
// slices one after another) to and from images.
#pragma once

#include <cstdint>
#include <memory>

#include "codec_library.h"
#include "codec_scanline.h"

namespace texture_codec {

struct packed_size {
  std::uint32_t row_bytes;
  std::uint32_t slice_bytes;
  std::uint32_t total_bytes;
};

// Sizes of data of texel_bytes per texel whose rows are padded to a multiple of row_alignment bytes
// (1: packed); false when the total does not fit in 32 bits.
bool packed_image_size(std::uint32_t texel_bytes, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                       packed_size& size, std::uint32_t row_alignment = 1);

// Converts every row of the data into the image's interior (slice z to plane z, or z + border
// for a volume), file row y to image row y, or height - 1 - y with y_flip.
void unpack_file_texels(astcenc_image& image, const std::uint8_t* data, const packed_size& size,
                        scanline_layout layout, bool y_flip);

// Packs an image without a border: per texel R (1 channel), R and A (2), R, G, B (3) or all four,
// each 1 byte or one half float as stored. File row i comes from image row i, or dim_y - 1 - i with
// y_flip. `size` gives the length; the caller has checked it with packed_image_size.
std::unique_ptr<std::uint8_t[]> pack_image_texels(const astcenc_image& image, int channels, bool y_flip,
                                                  const packed_size& size);

}  // namespace texture_codec
