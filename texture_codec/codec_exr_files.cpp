// OpenEXR through tinyexr's in-memory entry points, over files we open by their UTF-16 names.
#include <tinyexr.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec_exr_header_check.h"
#include "codec_file_bytes.h"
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

struct exr_header_holder {
  EXRHeader header;
  exr_header_holder() { InitEXRHeader(&header); }
  ~exr_header_holder() { FreeEXRHeader(&header); }
};

// Only a successfully decoded image is released: a failed decode cleans up after itself.
struct exr_image_holder {
  EXRImage image;
  bool decoded = false;
  exr_image_holder() { InitEXRImage(&image); }
  ~exr_image_holder() {
    if (decoded) FreeEXRImage(&image);
  }
};

// The channel's name within its layer: the text after its last '.'.
std::string layer_channel_name(const char* full_name) {
  const std::string name(full_name);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

// Channel planes to float RGBA the way tinyexr's LoadEXR does for the default layer: one channel is
// copied to all four; otherwise R, G and B must be among the first four channels, and alpha is
// 1.0 without an A. `plane(channel, x, y)` gives a channel's value, or null outside the data.
template <typename Plane>
bool assemble_rgba(const EXRHeader& header, int width, int height, Plane plane, std::vector<float>& rgba) {
  int index[4] = {-1, -1, -1, -1};
  static constexpr const char* names[4] = {"R", "G", "B", "A"};
  for (int channel = 0; channel < header.num_channels && channel < 4; ++channel) {
    const std::string name = layer_channel_name(header.channels[channel].name);
    for (int k = 0; k < 4; ++k) {
      if (name == names[k]) index[k] = channel;
    }
  }
  if (header.num_channels == 1) {
    index[0] = index[1] = index[2] = index[3] = 0;
  } else if (index[0] < 0 || index[1] < 0 || index[2] < 0) {
    return false;
  }
  rgba.assign(std::size_t{4} * width * height, 0.0f);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float* texel = &rgba[4 * (std::size_t{1} * y * width + x)];
      for (int k = 0; k < 4; ++k) {
        const float* value = index[k] < 0 ? nullptr : plane(index[k], x, y);
        texel[k] = value ? *value : (k == 3 && index[k] < 0 ? 1.0f : 0.0f);
      }
    }
  }
  return true;
}

bool exr_to_rgba(const EXRHeader& header, const EXRImage& image, std::vector<float>& rgba) {
  const int width = image.width;
  const int height = image.height;
  if (width <= 0 || height <= 0) return false;
  if (!header.tiled) {
    return assemble_rgba(header, width, height, [&](int channel, int x, int y) {
      return reinterpret_cast<const float* const*>(image.images)[channel] + std::size_t{1} * y * width + x;
    }, rgba);
  }
  // Every tile holds a whole tile_size_x x tile_size_y block of each channel.
  std::vector<const EXRTile*> tile_at;
  const int tile_w = header.tile_size_x;
  const int tile_h = header.tile_size_y;
  if (tile_w <= 0 || tile_h <= 0) return false;
  const int tiles_x = (width + tile_w - 1) / tile_w;
  const int tiles_y = (height + tile_h - 1) / tile_h;
  tile_at.assign(std::size_t{1} * tiles_x * tiles_y, nullptr);
  for (int t = 0; t < image.num_tiles; ++t) {
    const EXRTile& tile = image.tiles[t];
    if (tile.offset_x >= 0 && tile.offset_x < tiles_x && tile.offset_y >= 0 && tile.offset_y < tiles_y) {
      tile_at[std::size_t{1} * tile.offset_y * tiles_x + tile.offset_x] = &tile;
    }
  }
  return assemble_rgba(header, width, height, [&](int channel, int x, int y) -> const float* {
    const EXRTile* tile = tile_at[std::size_t{1} * (y / tile_h) * tiles_x + x / tile_w];
    if (!tile) return nullptr;
    return reinterpret_cast<const float* const*>(tile->images)[channel] + (y % tile_h) * tile_w + x % tile_w;
  }, rgba);
}

bool decode_exr(const std::vector<std::uint8_t>& bytes, std::vector<float>& rgba, int& width, int& height) {
  EXRVersion version{};
  if (ParseEXRVersionFromMemory(&version, bytes.data(), bytes.size()) != TINYEXR_SUCCESS || version.multipart ||
      version.non_image || !exr_header_is_safe(bytes.data(), bytes.size(), version.tiled)) {
    return false;
  }
  exr_header_holder header;
  exr_error_text error;
  if (ParseEXRHeaderFromMemory(&header.header, &version, bytes.data(), bytes.size(), &error.text) !=
      TINYEXR_SUCCESS) {
    return false;
  }
  for (int channel = 0; channel < header.header.num_channels; ++channel) {
    if (header.header.pixel_types[channel] == TINYEXR_PIXELTYPE_HALF) {
      header.header.requested_pixel_types[channel] = TINYEXR_PIXELTYPE_FLOAT;
    }
  }
  exr_image_holder image;
  // A failed decode frees the channel planes it made only up to the image's channel count, which
  // tinyexr itself sets only on success; given up front, the count lets it free them all.
  image.image.num_channels = header.header.num_channels;
  if (LoadEXRImageFromMemory(&image.image, &header.header, bytes.data(), bytes.size(), &error.text) !=
      TINYEXR_SUCCESS) {
    return false;
  }
  image.decoded = true;
  width = image.image.width;
  height = image.image.height;
  return exr_to_rgba(header.header, image.image, rgba);
}

// Writes the encoded bytes; false when the file does not open or not every byte reached it.
bool write_bytes(const std::u16string& file_name, const unsigned char* bytes, std::size_t length) {
  portability::file_handle file = portability::open_file(file_name, "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes, 1, length, file.get()) == length;
  return portability::close_file(std::move(file)) && written;
}

}  // namespace

image_ptr load_exr_file(const std::u16string& file_name, std::uint32_t dim_pad, bool y_flip, bool& is_hdr,
                        std::uint32_t& component_count) {
  std::vector<float> rgba;
  int width = 0;
  int height = 0;
  image_ptr image;
  if (const portability::file_handle file = portability::open_file(file_name, "rb")) {
    if (decode_exr(read_whole_file(file.get()), rgba, width, height)) {
      image = image_from_float_rgba(rgba.data(), width, height, dim_pad, y_flip);
    }
  }
  if (!image) {
    print_load_failure(file_name);
    return nullptr;
  }
  is_hdr = true;
  component_count = 4;
  return image;
}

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
