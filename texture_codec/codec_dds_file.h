// Uncompressed DDS files: the ".dds" loader and storer.
#pragma once

#include <cstdint>
#include <string>

#include "codec_image.h"

namespace texture_codec {

// The first level of the first layer of a DDS file with a DX10 header or a legacy bit-mask layout,
// as an image with a border of dim_pad texels. On success is_hdr tells whether the texels are half
// floats and component_count is the file's component count; on failure both stay unwritten and the
// reason is printed.
image_ptr load_dds_file(const std::u16string& file_name, std::uint32_t dim_pad, bool y_flip, bool& is_hdr,
                        std::uint32_t& component_count);

// Stores an image without a border: 8-bit images in the legacy luminance or RGB layout of the
// channels they use, half-float images as DXGI_FORMAT_R16G16B16A16_FLOAT. Returns the channel count
// written, or -1.
int save_dds_file(const astcenc_image& image, const std::u16string& file_name, bool y_flip);

}  // namespace texture_codec
