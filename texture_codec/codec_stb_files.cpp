// PNG, Targa, BMP, JPEG and Radiance HDR read through stb_image, from the bytes of files we open.
#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "codec_file_bytes.h"
#include "codec_library_files.h"
#include "codec_stb_input_check.h"
#include "portability_file.h"
#include "portability_print.h"

namespace texture_codec {
namespace {

struct stb_deleter {
  void operator()(void* pixels) const { stbi_image_free(pixels); }
};
template <typename T>
using stb_pixels = std::unique_ptr<T, stb_deleter>;

// stb_image takes a length in an int: files of 2 GiB or more are out of its reach.
int stb_length(const std::vector<std::uint8_t>& bytes) {
  return static_cast<int>(bytes.size());
}

image_ptr load_hdr_pixels(const std::vector<std::uint8_t>& bytes, std::uint32_t dim_pad, bool y_flip) {
  int width = 0;
  int height = 0;
  const stb_pixels<float> pixels(stbi_loadf_from_memory(bytes.data(), stb_length(bytes), &width, &height, nullptr, 4));
  if (!pixels) return nullptr;
  return image_from_float_rgba(pixels.get(), width, height, dim_pad, y_flip);
}

image_ptr load_ldr_pixels(const std::vector<std::uint8_t>& bytes, std::uint32_t dim_pad, bool y_flip) {
  int width = 0;
  int height = 0;
  const stb_pixels<stbi_uc> pixels(stbi_load_from_memory(bytes.data(), stb_length(bytes), &width, &height, nullptr, 4));
  if (!pixels) return nullptr;
  image_ptr image = create_image(8, width, height, 1, dim_pad);
  if (!image) return nullptr;
  const std::size_t row_bytes = std::size_t{4} * width;
  for (int row = 0; row < height; ++row) {
    const stbi_uc* source = pixels.get() + row_bytes * (y_flip ? height - 1 - row : row);
    auto* destination = static_cast<std::uint8_t*>(image->data[0][row + dim_pad]) + std::size_t{4} * dim_pad;
    std::copy(source, source + row_bytes, destination);
  }
  fill_image_border(*image);
  return image;
}

}  // namespace

void print_load_failure(const std::u16string& file_name) {
  portability::print_wide(u"ERROR: Failed to load image %s (%s)\n", file_name.c_str(), u"");
}

image_ptr load_stb_file(const std::u16string& file_name, std::uint32_t dim_pad, bool y_flip, bool& is_hdr,
                        std::uint32_t& component_count) {
  image_ptr image;
  bool hdr = false;
  // Decoded from the very bytes that were checked: stb_image's own reading of a stream can go back
  // only within its first buffer, and so may see other bytes than those.
  if (const portability::file_handle file = portability::open_file(file_name, "rb")) {
    const std::vector<std::uint8_t> bytes = read_whole_file(file.get());
    if (bytes.size() <= INT_MAX) {
      hdr = stbi_is_hdr_from_memory(bytes.data(), stb_length(bytes)) != 0;  // a recognised Radiance header
      if (stb_input_is_safe(bytes.data(), bytes.size(), hdr)) {
        image = hdr ? load_hdr_pixels(bytes, dim_pad, y_flip) : load_ldr_pixels(bytes, dim_pad, y_flip);
      }
    }
  }
  if (!image) {
    print_load_failure(file_name);
    return nullptr;
  }
  is_hdr = hdr;
  component_count = 4;
  return image;
}

}  // namespace texture_codec
