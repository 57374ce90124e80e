// OpenEXR files written through tinyexr's in-memory writer, then to a file opened by its UTF-16 name.
#include <tinyexr.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "codec_library_files.h"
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

}  // namespace

int save_exr_file(const astcenc_image& image, const std::u16string& file_name, bool y_flip) {
  const std::unique_ptr<float[]> rgba = image_to_float_rgba(image, y_flip);
  const std::size_t texels = std::size_t{image.dim_x} * image.dim_y;
  // Planes in the order A, B, G, R, the order most OpenEXR readers expect.
  std::vector<float> planes[4];
  for (int k = 0; k < 4; ++k) {
    planes[k].resize(texels);
    for (std::size_t texel = 0; texel < texels; ++texel) planes[k][texel] = rgba[4 * texel + 3 - k];
  }
  float* plane_pointers[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};

  EXRChannelInfo channels[4] = {};
  int pixel_types[4];
  int requested_pixel_types[4];
  static constexpr const char* names[4] = {"A", "B", "G", "R"};
  for (int k = 0; k < 4; ++k) {
    std::strcpy(channels[k].name, names[k]);
    pixel_types[k] = TINYEXR_PIXELTYPE_FLOAT;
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
  exr_image.width = static_cast<int>(image.dim_x);
  exr_image.height = static_cast<int>(image.dim_y);

  unsigned char* encoded = nullptr;
  exr_error_text error;
  const std::size_t length = SaveEXRImageToMemory(&exr_image, &header, &encoded, &error.text);
  const std::unique_ptr<unsigned char, decltype(&std::free)> encoded_holder(encoded, &std::free);
  if (length == 0) return exr_serialization_failed;
  return write_bytes(file_name, encoded, length) ? 4 : exr_cannot_write;
}

}  // namespace texture_codec
