// PNG, Targa, BMP and Radiance HDR written through stb_image_write, over streams we open.
#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "codec_library_files.h"
#include "codec_storer_limits.h"
#include "portability_file.h"

namespace texture_codec {
namespace {

// A storer's output stream, and whether it ever accepted fewer bytes than it was handed.
struct output_stream {
  portability::file_handle file;
  bool short_write = false;
};

void write_to_stream(output_stream& out, const void* data, std::size_t length) {
  if (std::fwrite(data, 1, length, out.file.get()) != length) out.short_write = true;
}

void append_to_file(void* stream, void* data, int size) {
  write_to_stream(*static_cast<output_stream*>(stream), data, static_cast<std::size_t>(size));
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

// The Radiance header exactly as stb_image_write writes it before the rows of each call.
std::string radiance_header(std::uint32_t width, std::uint32_t height) {
  char sizes[48];
  std::snprintf(sizes, sizeof sizes, "-Y %u +X %u\n", height, width);
  return std::string("#?RADIANCE\n# Written by stb_image_write.h\nFORMAT=32-bit_rle_rgbe\n"
                     "EXPOSURE=          1.0000000000000\n\n") +
         sizes;
}

// One band of rows handed to the Radiance writer, whose header for the band is dropped.
struct radiance_band {
  output_stream* out;
  std::size_t header_left;
};

void append_band_rows(void* band, void* data, int size) {
  auto& rows = *static_cast<radiance_band*>(band);
  const std::size_t length = static_cast<std::size_t>(size);
  const std::size_t skipped = std::min(rows.header_left, length);
  rows.header_left -= skipped;
  write_to_stream(*rows.out, static_cast<const std::uint8_t*>(data) + skipped, length - skipped);
}

}  // namespace

int save_png_file(const astcenc_image& image, const std::u16string& file_name, bool y_flip) {
  if (!store_fits(png_store_bytes(image.dim_x, image.dim_y))) return -1;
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
  if (!store_fits(tga_store_bytes(image.dim_x, image.dim_y))) return -1;
  const std::unique_ptr<std::uint8_t[]> pixels = image_to_unorm8_rgba(image, y_flip);
  return write_through_callback(file_name, [&](output_stream* out) {
    return stbi_write_tga_to_func(append_to_file, out, dimension(image.dim_x), dimension(image.dim_y), 4,
                                  pixels.get());
  });
}

int save_bmp_file(const astcenc_image& image, const std::u16string& file_name, bool y_flip) {
  if (!store_fits(bmp_store_bytes(image.dim_x, image.dim_y))) return -1;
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

// Rows are converted to floats and written a band at a time, under the file's one header, so that
// the file is the one a single call over the whole picture would write.
int save_hdr_file(const astcenc_image& image, const std::u16string& file_name, bool y_flip) {
  const std::uint32_t width = image.dim_x;
  const std::uint32_t height = image.dim_y;
  if (!store_fits(hdr_store_bytes(width, height))) return -1;
  const std::uint32_t band_rows = std::min(hdr_band_rows(width), height);
  const std::unique_ptr<float[]> band(new float[std::size_t{4} * width * band_rows]);
  return write_through_callback(file_name, [&](output_stream* out) {
    const std::string header = radiance_header(width, height);
    write_to_stream(*out, header.data(), header.size());
    for (std::uint32_t first = 0; first < height; first += band_rows) {
      const std::uint32_t rows = std::min(band_rows, height - first);
      image_rows_to_float_rgba(image, first, rows, y_flip, band.get());
      radiance_band written{out, radiance_header(width, rows).size()};
      if (stbi_write_hdr_to_func(append_band_rows, &written, dimension(width), dimension(rows), 4, band.get()) == 0) {
        return 0;
      }
    }
    return 1;
  });
}

}  // namespace texture_codec
