// A walk over the attributes of a single-part OpenEXR header: name, type, 32-bit size, value.
#include "codec_exr_header_check.h"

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

// Tile width and height (32 bits each) and the level mode in the low bits of the last byte. A size of
// 0 trips an assertion where the library counts tiles, and so does a level mode other than one
// level, mipmaps or ripmaps.
bool tile_description_is_safe(const unsigned char* value) {
  std::uint32_t width;
  std::uint32_t height;
  std::memcpy(&width, value, sizeof width);
  std::memcpy(&height, value + 4, sizeof height);
  return width != 0 && height != 0 && (value[8] & 0x3) != 0x3;
}

}  // namespace

bool exr_header_is_safe(const unsigned char* bytes, std::size_t size, bool tiled) {
  bool has_tiles = false;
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
      if (length != 9 || !tile_description_is_safe(bytes + at)) return false;
      has_tiles = true;
    } else if (name == "type" && length > 0 && value[0] != 0) {
      type.assign(value, strnlen(value, length));  // the last one counts
    }
    at += length;
  }
  if (at >= size) return false;
  return type.empty() || (type == "scanlineimage" && !has_tiles) || (type == "tiledimage" && has_tiles);
}

}  // namespace texture_codec
