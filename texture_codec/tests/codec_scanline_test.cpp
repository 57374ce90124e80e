// Row conversion: every component order and type against hand-computed RGBA texels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "codec_file_test_support.h"
#include "codec_scanline.h"

namespace {

using texture_codec::convert_ktx_scanline;
using texture_codec::scanline_layout;
using codec_test::put_u16;
using codec_test::put_u32;

// One case converts two texels, so it gives eight output channels.
struct scanline_case {
  scanline_layout layout;
  std::vector<std::uint8_t> source;  // two texels
  std::vector<std::uint16_t> expected;  // eight channel values
};

std::vector<std::uint8_t> u16s(std::initializer_list<std::uint16_t> values) {
  std::vector<std::uint8_t> bytes;
  for (std::uint16_t value : values) put_u16(bytes, value);
  return bytes;
}

std::vector<std::uint8_t> f32s(std::initializer_list<float> values) {
  std::vector<std::uint8_t> bytes;
  for (float value : values) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    put_u32(bytes, bits);
  }
  return bytes;
}

std::vector<std::uint16_t> convert(const scanline_case& c) {
  // This relies on the layout enum's order: every layout up to u8_bgrx writes 8-bit RGBA, and all
  // later ones write 16-bit half-float bit patterns. The 0xDEAD fill makes any channel left
  // unwritten show up in the comparison.
  const bool bytes = static_cast<int>(c.layout) <= static_cast<int>(scanline_layout::u8_bgrx);
  std::vector<std::uint16_t> out(8, 0xDEAD);
  if (bytes) {
    std::uint8_t rgba[8];
    convert_ktx_scanline(rgba, c.source.data(), 2, c.layout);
    out.assign(rgba, rgba + 8);
  } else {
    convert_ktx_scanline(out.data(), c.source.data(), 2, c.layout);
  }
  return out;
}

TEST(ConvertKtxScanline, FillsMissingComponentsAndReordersEveryLayout) {
  using L = scanline_layout;
  // Missing channels become 0, and missing alpha becomes 255 for 8-bit layouts or 0x3C00 (half
  // 1.0) for the others. A lone L is copied into R, G and B. An x byte is skipped and replaced by
  // opaque alpha. f16 bits pass through untouched, NaN 0x7E00 and -inf 0xFC00 included. For f32,
  // 65520 overflows to infinity 0x7C00, 1e-9 flushes to 0, and 0.1 becomes 0x2E66.
  const scanline_case cases[] = {
      {L::u8_r, {1, 2}, {1, 0, 0, 255, 2, 0, 0, 255}},
      {L::u8_rg, {1, 2, 3, 4}, {1, 2, 0, 255, 3, 4, 0, 255}},
      {L::u8_rgb, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
      {L::u8_rgba, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {L::u8_bgr, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 255, 6, 5, 4, 255}},
      {L::u8_bgra, {1, 2, 3, 4, 5, 6, 7, 8}, {3, 2, 1, 4, 7, 6, 5, 8}},
      {L::u8_l, {9, 10}, {9, 9, 9, 255, 10, 10, 10, 255}},
      {L::u8_la, {9, 1, 10, 2}, {9, 9, 9, 1, 10, 10, 10, 2}},
      {L::u8_rgbx, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 255, 5, 6, 7, 255}},
      {L::u8_bgrx, {1, 2, 3, 4, 5, 6, 7, 8}, {3, 2, 1, 255, 7, 6, 5, 255}},
      // 65535 is exactly 1.0 and 0 stays 0; 32768 / 65535 rounds to the half 0x3800 (0.5).
      {L::u16_r, u16s({65535, 0}), {0x3C00, 0, 0, 0x3C00, 0, 0, 0, 0x3C00}},
      {L::u16_rg, u16s({65535, 0, 0, 65535}), {0x3C00, 0, 0, 0x3C00, 0, 0x3C00, 0, 0x3C00}},
      {L::u16_bgra, u16s({0, 32768, 65535, 0, 0, 0, 0, 65535}), {0x3C00, 0x3800, 0, 0, 0, 0, 0, 0x3C00}},
      {L::u16_la, u16s({32768, 0, 65535, 65535}), {0x3800, 0x3800, 0x3800, 0, 0x3C00, 0x3C00, 0x3C00, 0x3C00}},
      {L::f16_rgb, u16s({0x3C00, 0x7E00, 0xFC00, 1, 2, 3}), {0x3C00, 0x7E00, 0xFC00, 0x3C00, 1, 2, 3, 0x3C00}},
      {L::f16_bgr, u16s({1, 2, 3, 4, 5, 6}), {3, 2, 1, 0x3C00, 6, 5, 4, 0x3C00}},
      {L::f16_l, u16s({0x4000, 0x8000}), {0x4000, 0x4000, 0x4000, 0x3C00, 0x8000, 0x8000, 0x8000, 0x3C00}},
      {L::f32_rgba, f32s({1.0f, 0.5f, -2.0f, 0.0f, 65520.0f, 0.1f, 1e-9f, 1.0f}),
       {0x3C00, 0x3800, 0xC000, 0, 0x7C00, 0x2E66, 0, 0x3C00}},
      {L::f32_bgra, f32s({1.0f, 0.5f, -2.0f, 0.0f, 1, 2, 3, 4}), {0xC000, 0x3800, 0x3C00, 0, 0x4200, 0x4000, 0x3C00, 0x4400}},
      {L::f32_rg, f32s({2.0f, 0.5f, 1.0f, 1.0f}), {0x4000, 0x3800, 0, 0x3C00, 0x3C00, 0x3C00, 0, 0x3C00}},
  };
  // On a failure, the layout is printed as its enum value.
  for (const scanline_case& c : cases) {
    EXPECT_EQ(convert(c), c.expected) << "layout " << static_cast<int>(c.layout);
  }
}

// A count of 0 or -1 must leave all four destination bytes at 7.
TEST(ConvertKtxScanline, CountOfZeroOrLessWritesNothing) {
  std::uint8_t source[4] = {1, 2, 3, 4};
  std::uint8_t destination[4] = {7, 7, 7, 7};
  convert_ktx_scanline(destination, source, 0, scanline_layout::u8_rgba);
  convert_ktx_scanline(destination, source, -1, scanline_layout::u8_rgba);
  EXPECT_EQ(std::vector<std::uint8_t>(destination, destination + 4), std::vector<std::uint8_t>(4, 7));
}

}  // namespace
