// The writers' limits, found in the int arithmetic of stb_image_write and of tinyexr's writer.
#include "codec_storer_limits.h"

#include <algorithm>
#include <climits>

#include "codec_memory_budget.h"

namespace texture_codec {
namespace {

constexpr std::uint64_t int_max = INT_MAX;

// stb_image_write grows its deflate output buffer in int, capacity 2m + 1 from 2: the last capacity
// that fits is 3 x 2^29 - 1, and one more byte than it holds overflows the next.
constexpr std::uint64_t stb_buffer_max = (std::uint64_t{3} << 29) - 2;

constexpr std::uint64_t hdr_band_bytes = std::uint64_t{4} << 20;

}  // namespace

std::uint64_t png_store_bytes(std::uint32_t width, std::uint32_t height) {
  // The filter choice adds up to 128 for each of a row's 4 x width bytes in an int.
  if (std::uint64_t{512} * width > int_max) return 0;
  const std::uint64_t filtered = (std::uint64_t{4} * width + 1) * height;
  // Fixed-Huffman deflate spends at most 9 bits a byte, beside the 2-byte header, 17 bits of
  // framing and padding, and the 4-byte Adler-32.
  const std::uint64_t encoded = 2 + (9 * filtered + 24) / 8 + 4;
  if (encoded > stb_buffer_max) return 0;
  // The RGBA copy stays; the filtered rows live while they are deflated, the deflate stream while
  // it is copied into the PNG.
  return std::uint64_t{4} * width * height + std::max(filtered + encoded, 2 * encoded);
}

std::uint64_t tga_store_bytes(std::uint32_t width, std::uint32_t height) {
  // The header holds 16-bit sizes, and row j starts j x width x 4 bytes in, counted in int.
  if (width > 0xFFFF || height > 0xFFFF || std::uint64_t{4} * width * (height - 1) > int_max) return 0;
  return std::uint64_t{4} * width * height;
}

std::uint64_t bmp_store_bytes(std::uint32_t width, std::uint32_t height) {
  // The header's file size, 54 bytes and rows of 3 x width bytes padded to 4, is counted in int.
  const std::uint64_t row_bytes = (std::uint64_t{3} * width + 3) & ~std::uint64_t{3};
  if (54 + row_bytes * height > int_max) return 0;
  // The RGBA copy and the colours blended from it.
  return std::uint64_t{7} * width * height;
}

std::uint32_t hdr_band_rows(std::uint32_t width) {
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, hdr_band_bytes / (std::uint64_t{16} * width)));
}

std::uint64_t hdr_store_bytes(std::uint32_t width, std::uint32_t height) {
  // Each call of the writer allocates 4 x width bytes, counted in int, and reads one band of rows,
  // whose floats it counts in int as well.
  const std::uint64_t band_floats = std::uint64_t{4} * width * std::min(hdr_band_rows(width), height);
  if (std::uint64_t{4} * width > int_max || band_floats > int_max) return 0;
  return 4 * band_floats + std::uint64_t{4} * width;
}

std::uint64_t exr_store_bytes(std::uint32_t width, std::uint32_t height) {
  // tinyexr keeps the length of a chunk, 16 rows of 4 half channels at most, in an int.
  if (std::uint64_t{128} * width > int_max) return 0;
  const std::uint64_t planes = std::uint64_t{8} * width * height;
  const std::uint64_t chunk_count = (std::uint64_t{height} + 15) / 16;
  // The four half planes; the encoded chunks, never longer than their rows and 8 bytes each, and the
  // file they are gathered into, with its header and one 8-byte offset a chunk; a chunk's working
  // buffers; one row as floats.
  const std::uint64_t encoded = planes + 16 * chunk_count + 65536;
  return planes + 2 * encoded + std::uint64_t{512} * width + std::uint64_t{16} * width;
}

bool store_fits(std::uint64_t store_bytes) {
  return store_bytes != 0 && fits_in_memory(store_bytes);
}

}  // namespace texture_codec
