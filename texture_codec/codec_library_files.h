// Image files read and written through the image libraries: OpenEXR through OpenEXR's core library
// (read) and tinyexr (written), PNG, Targa, BMP, JPEG and Radiance HDR through stb_image and
// stb_image_write.
#pragma once

#include <cstdint>
#include <string>

#include "codec_image.h"

namespace texture_codec {

// Loaders: see image_loader. Both report 4 components.
image_ptr load_exr_file(const std::u16string& file_name, std::uint32_t dim_pad, bool y_flip, bool& is_hdr,
                        std::uint32_t& component_count);
// Recognises the format by content: Radiance data gives a half-float image, anything else 8 bits.
image_ptr load_stb_file(const std::u16string& file_name, std::uint32_t dim_pad, bool y_flip, bool& is_hdr,
                        std::uint32_t& component_count);

// Storers: see image_storer. They store the first slice and return 4, or a negative value, also
// when the writer's arithmetic cannot hold the picture or the store cannot fit in memory
// (codec_storer_limits.h); a refused store creates no file.
int save_png_file(const astcenc_image& image, const std::u16string& file_name, bool y_flip);
int save_tga_file(const astcenc_image& image, const std::u16string& file_name, bool y_flip);
int save_bmp_file(const astcenc_image& image, const std::u16string& file_name, bool y_flip);
int save_hdr_file(const astcenc_image& image, const std::u16string& file_name, bool y_flip);
// -11 when the file cannot be opened or written whole, -12 when the encoder produced nothing or
// the picture was refused before encoding.
int save_exr_file(const astcenc_image& image, const std::u16string& file_name, bool y_flip);

// The loaders' failure line, with an empty reason.
void print_load_failure(const std::u16string& file_name);

}  // namespace texture_codec
