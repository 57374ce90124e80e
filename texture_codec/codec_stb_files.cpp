// PNG, Targa, BMP, JPEG and Radiance HDR through stb_image and stb_image_write, over streams we open.
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <utility>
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

// A storer's output stream, and whether it ever accepted fewer bytes than it was handed.
struct output_stream {
  portability::file_handle file;
  bool short_write = false;
};

void append_to_file(void* stream, void* data, int size) {
  auto& out = *static_cast<output_stream*>(stream);
  const auto length = static_cast<std::size_t>(size);
  if (std::fwrite(data, 1, length, out.file.get()) != length) out.short_write = true;
}

void append_to_buffer(void* buffer, void* data, int size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  static_cast<std::vector<std::uint8_t>*>(buffer)->insert(static_cast<std::vector<std::uint8_t>*>(buffer)->end(),
                                                          bytes, bytes + size);
}

// Opens the file, lets `write` stream into it through append_to_file and closes it. A full disk
// shows only in a short write or in the flush on closing, and either one fails the storer.
template <typename Writer>
int write_through_callback(const std::u16string& file_name, Writer write) {
  output_stream out{portability::open_file(file_name, "wb")};
  if (!out.file) return -1;
  const bool written = write(&out) != 0;
  return portability::close_file(std::move(out.file)) && written && !out.short_write ? 4 : -1;
}

int dimension(std::uint32_t size) {
  return static_cast<int>(size);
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

int save_png_file(const astcenc_image& image, const std::u16string& file_name, bool y_flip) {
  const std::unique_ptr<std::uint8_t[]> pixels = image_to_unorm8_rgba(image, y_flip);
  // Encoded into memory first, so a failed encoding creates no file.
  std::vector<std::uint8_t> encoded;
  if (stbi_write_png_to_func(append_to_buffer, &encoded, dimension(image.dim_x), dimension(image.dim_y), 4,
                             pixels.get(), 4 * dimension(image.dim_x)) == 0) {
    return -1;
  }
  return write_through_callback(file_name, [&](output_stream* out) {
    append_to_file(out, encoded.data(), static_cast<int>(encoded.size()));
    return 1;
  });
}

int save_tga_file(const astcenc_image& image, const std::u16string& file_name, bool y_flip) {
  const std::unique_ptr<std::uint8_t[]> pixels = image_to_unorm8_rgba(image, y_flip);
  return write_through_callback(file_name, [&](output_stream* out) {
    return stbi_write_tga_to_func(append_to_file, out, dimension(image.dim_x), dimension(image.dim_y), 4,
                                  pixels.get());
  });
}

int save_bmp_file(const astcenc_image& image, const std::u16string& file_name, bool y_flip) {
  const std::unique_ptr<std::uint8_t[]> pixels = image_to_unorm8_rgba(image, y_flip);
  // The library would keep alpha in a 32-bit BMP; ours are 24-bit with alpha blended against
  // magenta, channel by channel.
  static constexpr int background[3] = {255, 0, 255};
  const std::size_t texels = std::size_t{image.dim_x} * image.dim_y;
  std::unique_ptr<std::uint8_t[]> blended(new std::uint8_t[3 * texels]);
  for (std::size_t texel = 0; texel < texels; ++texel) {
    const std::uint8_t* rgba = pixels.get() + 4 * texel;
    for (int channel = 0; channel < 3; ++channel) {
      const int bg = background[channel];
      blended[3 * texel + channel] = static_cast<std::uint8_t>(bg + (rgba[channel] - bg) * rgba[3] / 255);
    }
  }
  return write_through_callback(file_name, [&](output_stream* out) {
    return stbi_write_bmp_to_func(append_to_file, out, dimension(image.dim_x), dimension(image.dim_y), 3,
                                  blended.get());
  });
}

int save_hdr_file(const astcenc_image& image, const std::u16string& file_name, bool y_flip) {
  const std::unique_ptr<float[]> pixels = image_to_float_rgba(image, y_flip);
  return write_through_callback(file_name, [&](output_stream* out) {
    return stbi_write_hdr_to_func(append_to_file, out, dimension(image.dim_x), dimension(image.dim_y), 4,
                                  pixels.get());
  });
}

}  // namespace texture_codec
