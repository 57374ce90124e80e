// KTX 1.1 files: uncompressed images (the ".ktx" loader and storer) and ASTC data.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "codec_astc_file.h"
#include "codec_image.h"

namespace texture_codec {

struct astc_ktx_format {
  std::uint32_t block_x;
  std::uint32_t block_y;
  std::uint32_t block_z;
  bool srgb;
  std::uint32_t gl_internal_format;
};

// The 14 2D footprints linear, the same sRGB, then the 10 3D footprints linear and sRGB.
extern const std::array<astc_ktx_format, 48> astc_ktx_format_table;

// The first mip level, array layer and cube face of an uncompressed KTX file as an image with a
// border of dim_pad texels. On success is_hdr tells whether the texels are half floats and
// component_count is the file's component count; on failure both stay unwritten and the reason is
// printed.
image_ptr load_ktx_file(const std::u16string& file_name, std::uint32_t dim_pad, bool y_flip, bool& is_hdr,
                        std::uint32_t& component_count);

// Stores an image without a border with the channels it uses. Returns the channel count, plus 128
// for half floats, or -1.
int save_ktx_file(const astcenc_image& image, const std::u16string& file_name, bool y_flip);

// Reads ASTC data. Returns 0 with both outputs set, or 1 after printing the reason.
int load_ktx_astc_file(const std::u16string& file_name, bool& is_srgb, compressed_image& out);

// Writes ASTC data. Returns 0 when every byte was written, else 1; prints nothing.
int write_ktx_astc_file(const compressed_image& image, const std::u16string& file_name, bool is_srgb);

}  // namespace texture_codec
