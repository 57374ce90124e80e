// OpenEXR files written through tinyexr's in-memory writer, then to a file opened by its UTF-16 name.
#include <tinyexr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "codec_half.h"
#include "codec_library_files.h"
#include "codec_storer_limits.h"
#include "portability_file.h"

namespace texture_codec {
namespace {

constexpr int exr_cannot_write = -11;       // TINYEXR_ERROR_CANT_WRITE_FILE
constexpr int exr_serialization_failed = -12;  // TINYEXR_ERROR_SERIALZATION_FAILED

struct exr_error_text {
  const char* text = nullptr;
  ~exr_error_text() { FreeEXRErrorMessage(text); }
};

// Writes the encoded bytes; false when the file does not open or not every byte reached it.
bool write_bytes(const std::u16string& file_name, const unsigned char* bytes, std::size_t length) {
  portability::file_handle file = portability::open_file(file_name, "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes, 1, length, file.get()) == length;
  return portability::close_file(std::move(file)) && written;
}

// The half that tinyexr made of a float when the planes were floats: the nearest half (a value from
// an image is always exact or one of the 8-bit values, which round alike), but every NaN its quiet
// NaN of the same sign.
std::uint16_t stored_half(float value) {
  if (std::isnan(value)) return std::signbit(value) ? 0xFE00 : 0x7E00;
  return float_to_half(value);
}

}  // namespace

int save_exr_file(const astcenc_image& image, const std::u16string& file_name, bool y_flip) {
  const std::uint32_t width = image.dim_x;
  const std::uint32_t height = image.dim_y;
  if (!store_fits(exr_store_bytes(width, height))) return exr_serialization_failed;
  // Half planes in the order A, B, G, R, the order most OpenEXR readers expect, filled a row at a
  // time.
  std::vector<std::uint16_t> planes[4];
  for (std::vector<std::uint16_t>& plane : planes) plane.resize(std::size_t{width} * height);
  const std::unique_ptr<float[]> row(new float[std::size_t{4} * width]);
  for (std::uint32_t y = 0; y < height; ++y) {
    image_rows_to_float_rgba(image, y, 1, y_flip, row.get());
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int k = 0; k < 4; ++k) planes[k][std::size_t{y} * width + x] = stored_half(row[4 * x + 3 - k]);
    }
  }
  std::uint16_t* plane_pointers[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};

  EXRChannelInfo channels[4] = {};
  int pixel_types[4];
  int requested_pixel_types[4];
  static constexpr const char* names[4] = {"A", "B", "G", "R"};
  for (int k = 0; k < 4; ++k) {
    std::strcpy(channels[k].name, names[k]);
    pixel_types[k] = TINYEXR_PIXELTYPE_HALF;
    requested_pixel_types[k] = TINYEXR_PIXELTYPE_HALF;
  }
  EXRHeader header;
  InitEXRHeader(&header);
  header.compression_type =
      image.dim_x < 16 && image.dim_y < 16 ? TINYEXR_COMPRESSIONTYPE_NONE : TINYEXR_COMPRESSIONTYPE_ZIP;
  header.num_channels = 4;
  header.channels = channels;
  header.pixel_types = pixel_types;
  header.requested_pixel_types = requested_pixel_types;

  EXRImage exr_image;
  InitEXRImage(&exr_image);
  exr_image.num_channels = 4;
  exr_image.images = reinterpret_cast<unsigned char**>(plane_pointers);
  exr_image.width = static_cast<int>(width);
  exr_image.height = static_cast<int>(height);

  unsigned char* encoded = nullptr;
  exr_error_text error;
  const std::size_t length = SaveEXRImageToMemory(&exr_image, &header, &encoded, &error.text);
  const std::unique_ptr<unsigned char, decltype(&std::free)> encoded_holder(encoded, &std::free);
  if (length == 0) return exr_serialization_failed;
  return write_bytes(file_name, encoded, length) ? 4 : exr_cannot_write;
}

}  // namespace texture_codec
