// OpenEXR files, opened by their UTF-16 names and read through the format's reference library.
#include <string>
#include <vector>

#include "codec_exr_decoder.h"
#include "codec_file_bytes.h"
#include "codec_library_files.h"
#include "portability_file.h"

namespace texture_codec {

image_ptr load_exr_file(const std::u16string& file_name, std::uint32_t dim_pad, bool y_flip, bool& is_hdr,
                        std::uint32_t& component_count) {
  image_ptr image;
  if (const portability::file_handle file = portability::open_file(file_name, "rb")) {
    const std::vector<std::uint8_t> bytes = read_whole_file(file.get());
    image = decode_exr_image(bytes.data(), bytes.size(), dim_pad, y_flip);
  }
  if (!image) {
    print_load_failure(file_name);
    return nullptr;
  }
  is_hdr = true;
  component_count = 4;
  return image;
}

}  // namespace texture_codec
