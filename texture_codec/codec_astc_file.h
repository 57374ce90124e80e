// ASTC data in memory (compressed_image) and the ".astc" container that stores it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace texture_codec {

struct compressed_image {
  std::uint32_t block_x;
  std::uint32_t block_y;
  std::uint32_t block_z;  // 1 for 2D blocks
  std::uint32_t dim_x;
  std::uint32_t dim_y;
  std::uint32_t dim_z;    // 1 for a 2D image
  std::unique_ptr<std::uint8_t[]> data;  // 16 bytes a block
  std::uint64_t data_len;
};

// Reads a ".astc" file by its UTF-16 name. Returns 0 with every field of `out` set, or 1 after
// printing the error line; `out` is then untouched.
int read_astc_file(const std::u16string& file_name, compressed_image& out);

// Writes the 16-byte header and the payload. Returns 0, or 1 after printing the error line.
int write_astc_file(const compressed_image& image, const std::u16string& file_name);

}  // namespace texture_codec
