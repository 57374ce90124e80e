// A walk over the attributes of a single-part OpenEXR header: name, type, 32-bit size, value.
#include "codec_exr_header_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace texture_codec {
namespace {

constexpr std::size_t magic_and_version_bytes = 8;

// The NUL-terminated text at `at`, moving `at` past it; false when no NUL comes before `size`.
bool read_text(const unsigned char* bytes, std::size_t size, std::size_t& at, std::string& text) {
  const void* end = std::memchr(bytes + at, 0, size - at);
  if (!end) return false;
  text.assign(reinterpret_cast<const char*>(bytes + at), static_cast<const unsigned char*>(end) - (bytes + at));
  at += text.size() + 1;
  return true;
}

// Texels of a dataWindow (four 32-bit bounds); 0 for an empty or inverted one.
std::uint64_t window_texels(const unsigned char* value) {
  std::int32_t bounds[4];
  std::memcpy(bounds, value, sizeof bounds);
  const std::int64_t width = std::int64_t{bounds[2]} - bounds[0] + 1;
  const std::int64_t height = std::int64_t{bounds[3]} - bounds[1] + 1;
  return width > 0 && height > 0 ? std::uint64_t(width) * std::uint64_t(height) : 0;
}

// Tile width and height (32 bits each) and the level mode in the low bits of the last byte. A size of
// 0 trips an assertion where the library counts tiles, and so does a level mode other than one
// level, mipmaps or ripmaps. The library allocates whole tiles without checking that it got them,
// so a tile may be larger than the picture only up to 256 x 256 texels.
bool tile_description_is_safe(const unsigned char* value, std::uint64_t picture_texels) {
  std::uint32_t width;
  std::uint32_t height;
  std::memcpy(&width, value, sizeof width);
  std::memcpy(&height, value + 4, sizeof height);
  constexpr std::uint64_t small_tile_texels = 256 * 256;
  const std::uint64_t tile_texels = std::uint64_t{width} * height;
  return width != 0 && height != 0 && (value[8] & 0x3) != 0x3 &&
         tile_texels <= std::max(small_tile_texels, picture_texels);
}

}  // namespace

bool exr_header_is_safe(const unsigned char* bytes, std::size_t size, bool tiled) {
  const unsigned char* tiles = nullptr;
  std::uint64_t picture_texels = 0;
  std::string type;
  std::size_t at = magic_and_version_bytes;
  while (at < size && bytes[at] != 0) {
    std::string name;
    std::string attribute_type;
    if (!read_text(bytes, size, at, name) || !read_text(bytes, size, at, attribute_type) || size - at < 4) {
      return false;
    }
    std::uint32_t length;
    std::memcpy(&length, bytes + at, sizeof length);  // little-endian, as the file stores it
    at += sizeof length;
    if (length > size - at) return false;
    const char* value = reinterpret_cast<const char*>(bytes + at);
    if (tiled && name == "tiles") {
      if (length != 9) return false;
      tiles = bytes + at;
    } else if (name == "dataWindow" && length >= 16) {
      picture_texels = window_texels(bytes + at);  // the last one counts
    } else if (name == "type" && length > 0 && value[0] != 0) {
      type.assign(value, strnlen(value, length));  // the last one counts
    }
    at += length;
  }
  if (at >= size || (tiles && !tile_description_is_safe(tiles, picture_texels))) return false;
  return type.empty() || (type == "scanlineimage" && !tiles) || (type == "tiledimage" && tiles);
}

}  // namespace texture_codec
