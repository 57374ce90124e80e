// PNG, Targa, BMP and Radiance HDR written through stb_image_write, over streams we open.
#include <stb_image_write.h>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "codec_library_files.h"
#include "portability_file.h"

namespace texture_codec {
namespace {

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
