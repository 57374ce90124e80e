// The reference decoder: the installed astcenc library's own calls, without the front end or adapter.
#include "codec_reference_decoder.h"

#include <astcenc.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace codec_test {
namespace {

// Frees the context through astcenc_context_free, so the context is released on every return path,
// including after a failed EXPECT.
struct context_deleter {
  void operator()(astcenc_context* context) const { astcenc_context_free(context); }
};

// Reads a little-endian 24-bit value, low byte first: the bytes 0x10, 0x02, 0x00 give 0x0210,
// which is 528. There is no bounds check; the caller has already checked that 16 header bytes
// exist.
std::uint32_t read_u24(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16);
}

}  // namespace

std::vector<std::uint8_t> decode_with_installed_library(const std::filesystem::path& astc_file, bool srgb) {
  std::ifstream file(astc_file, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_GE(bytes.size(), 16u);
  // A file shorter than its 16-byte header fails the test and yields no texels.
  if (bytes.size() < 16) return {};
  // Block sizes sit at bytes 4 to 6 and the width and height at 7 and 10. The depth at byte 13 is
  // not read, so only one slice is decoded.
  const unsigned block_x = bytes[4], block_y = bytes[5], block_z = bytes[6];
  const unsigned dim_x = read_u24(bytes, 7), dim_y = read_u24(bytes, 10);

  astcenc_config config{};
  EXPECT_EQ(astcenc_config_init(srgb ? ASTCENC_PRF_LDR_SRGB : ASTCENC_PRF_LDR, block_x, block_y, block_z,
                                ASTCENC_PRE_FAST, 0, &config),
            ASTCENC_SUCCESS);
  astcenc_context* made = nullptr;
  EXPECT_EQ(astcenc_context_alloc(&config, 1, &made), ASTCENC_SUCCESS);
  const std::unique_ptr<astcenc_context, context_deleter> context(made);

  std::vector<std::uint8_t> texels(std::size_t{4} * dim_x * dim_y);
  void* slice = texels.data();
  astcenc_image image{dim_x, dim_y, 1, ASTCENC_TYPE_U8, &slice};
  const astcenc_swizzle identity{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
  // The block data follows the 16-byte header. The swizzle keeps R, G, B and A in place, and
  // thread index 0 matches the single thread allocated above.
  EXPECT_EQ(astcenc_decompress_image(context.get(), bytes.data() + 16, bytes.size() - 16, &image, &identity, 0),
            ASTCENC_SUCCESS);
  return texels;
}

}  // namespace codec_test
