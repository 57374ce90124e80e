// The uncompressed source of a compression or test: one image file, or numbered 2D slices stacked
// into one 3D image.
#pragma once

#include <cstdint>
#include <string>

#include "codec_image.h"

namespace texture_codec {

// With slice_count 1 loads file_name itself. With N >= 2 loads base + "_" + i + extension for i
// from 0 to N - 1 (split at the name's last '.'), checks that the slices agree in format and size,
// and stacks them with their border into an image of depth N. Returns nothing after printing the
// reason; is_hdr and component_count are meaningful only on success.
image_ptr load_source_image(const std::u16string& file_name, std::uint32_t slice_count, std::uint32_t dim_pad,
                            bool y_flip, bool& is_hdr, std::uint32_t& component_count);

}  // namespace texture_codec
