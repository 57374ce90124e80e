// OpenEXR files, opened by their UTF-16 names and read through the format's reference library.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec_exr_decoder.h"
#include "codec_file_bytes.h"
#include "codec_library_files.h"
#include "portability_file.h"

namespace texture_codec {
namespace {

// The file's bytes in one read where its length is known, for files of hundreds of megabytes.
image_ptr decode_exr_file(std::FILE* file, std::uint32_t dim_pad, bool y_flip) {
  if (const std::optional<std::uint64_t> size = portability::bytes_left(file)) {
    const std::unique_ptr<std::uint8_t[]> bytes = read_file_bytes(file, *size, 0);
    return bytes ? decode_exr_image(bytes.get(), static_cast<std::size_t>(*size), dim_pad, y_flip) : nullptr;
  }
  const std::vector<std::uint8_t> bytes = read_whole_file(file);
  return decode_exr_image(bytes.data(), bytes.size(), dim_pad, y_flip);
}

}  // namespace

image_ptr load_exr_file(const std::u16string& file_name, std::uint32_t dim_pad, bool y_flip, bool& is_hdr,
                        std::uint32_t& component_count) {
  image_ptr image;
  if (const portability::file_handle file = portability::open_file(file_name, "rb")) {
    image = decode_exr_file(file.get(), dim_pad, y_flip);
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
