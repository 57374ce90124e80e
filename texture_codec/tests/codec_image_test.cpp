// Image buffers: layout against the addressing rule, border fill, channel count and conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <unistd.h>

#include "codec_half.h"
#include "codec_image.h"

namespace {

using namespace texture_codec;

// Pointer to texel x of row y in plane z of an 8-bit image, in stored coordinates that include the
// border; 4 bytes a texel.
std::uint8_t* texel8(const astcenc_image& image, std::uint32_t z, std::uint32_t y, std::uint32_t x) {
  return static_cast<std::uint8_t*>(image.data[z][y]) + 4 * x;
}

// Marks every image texel with its own coordinates so that copies can be traced.
void mark_texels(astcenc_image& image) {
  const std::uint32_t pad = image.dim_pad;
  // A 2D image has no border planes, while a 3D one has pad planes before its slices; e.g. pad 2
  // and dim_z 4 put the slices at planes 2 to 5.
  const std::uint32_t plane_offset = image.dim_z == 1 ? 0 : pad;
  for (std::uint32_t z = 0; z < image.dim_z; ++z)
    for (std::uint32_t y = 0; y < image.dim_y; ++y)
      for (std::uint32_t x = 0; x < image.dim_x; ++x) {
        std::uint8_t* t = texel8(image, z + plane_offset, y + pad, x + pad);
        t[0] = static_cast<std::uint8_t>(x);
        t[1] = static_cast<std::uint8_t>(y);
        t[2] = static_cast<std::uint8_t>(z);
        // Alpha 200 tells a copied texel from the zeros of an unfilled border.
        t[3] = 200;
      }
}

TEST(CreateImage, FollowsTheAddressingRule) {
  for (int bit_depth : {8, 16}) {
    const image_ptr image = create_image(bit_depth, 5, 3, 4, 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->data_type, bit_depth == 8 ? ASTCENC_TYPE_U8 : ASTCENC_TYPE_F16);
    const std::size_t value_bytes = bit_depth / 8;
    // Each extent grows by the border on both sides: 5x3x4 with pad 2 is stored as 9x7x8 texels.
    const std::uint32_t ex = 5 + 4, ey = 3 + 4, ez = 4 + 4;
    const auto* block = static_cast<const std::uint8_t*>(image->data[0][0]);
    for (std::uint32_t z = 0; z < ez; ++z) {
      // Row pointers of all planes form one table, so plane z's rows start z*ey entries into it.
      EXPECT_EQ(image->data[z], image->data[0] + z * ey);
      for (std::uint32_t y = 0; y < ey; ++y) {
        // Rows lie back to back in one block: row y of plane z starts (z*ey + y) rows in; e.g.
        // 16-bit, z 1, y 0 is 7 rows of 72 bytes, 504 bytes in.
        EXPECT_EQ(static_cast<const std::uint8_t*>(image->data[z][y]), block + (z * ey + y) * 4 * ex * value_bytes);
      }
    }
    // Every byte of texels and border reads zero after creation.
    for (std::size_t i = 0; i < std::size_t{4} * ex * ey * ez * value_bytes; ++i) ASSERT_EQ(block[i], 0);
    // The count is the texel bytes plus one pointer a row and one a plane; for 8 bits with 8-byte
    // pointers, 2016 + 8 x (56 + 8) = 2528.
    EXPECT_EQ(image_stored_bytes(bit_depth, 5, 3, 4, 2),
              std::uint64_t{4} * ex * ey * ez * value_bytes + sizeof(void*) * (ey * ez + ez))
        << "texels and row and plane tables";
  }
  const image_ptr flat = create_image(8, 5, 3, 1, 2);
  // With depth 1 and pad 2 rows are 9 texels, 36 bytes, wide, so row 6 of plane 0 starts 216 bytes
  // after row 0.
  EXPECT_EQ(flat->data[0][6], static_cast<std::uint8_t*>(flat->data[0][0]) + 6 * 4 * 9) << "2D: one plane";
}

TEST(CreateImage, RefusesSizesOutsideTheLimits) {
  EXPECT_FALSE(create_image(8, 0, 4, 1, 0));
  EXPECT_FALSE(create_image(8, 4, 4, 0, 0));
  // 32768 x 32768 x 4 channels is exactly 2^32 values and is refused, while 32767 squared times 4,
  // 4294705156, is just below and accepted.
  EXPECT_FALSE(create_image(8, 32768, 32768, 1, 0)) << "2^32 channel values";
  // The stored width 1 + 2 x 0x80000000 exceeds 32 bits.
  EXPECT_FALSE(create_image(8, 1, 1, 1, 0x80000000u)) << "border overflowing 32 bits";
  EXPECT_TRUE(create_image(8, 32767, 32767, 1, 0));
  // image_stored_bytes reports 0 for sizes create_image refuses.
  EXPECT_EQ(image_stored_bytes(16, 32768, 32768, 1, 0), 0u);
  EXPECT_EQ(image_stored_bytes(8, 4, 4, 0, 0), 0u);
}

// The second field of /proc/self/statm counts resident pages; if the file cannot be read the
// result is 0.
std::uint64_t resident_bytes() {
  std::uint64_t mapped = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> mapped >> resident;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// A loader that fails midway has written only part of the image: the rest must not have become
// resident by being zeroed up front.
TEST(CreateImage, LeavesUnwrittenPagesUntouched) {
  const std::uint64_t before = resident_bytes();
  const image_ptr image = create_image(8, 8192, 8192, 1, 0);  // 256 MiB
  ASSERT_TRUE(image);
  static_cast<std::uint8_t*>(image->data[0][100])[5] = 1;
  // 8192 x 8192 x 4 bytes is 256 MiB; one written byte touches one page, and residence must grow
  // by less than 32 MiB, so creation must not touch pages nobody wrote.
  EXPECT_LT(resident_bytes() - before, std::uint64_t{32} << 20);
  // Index 4 x 8191 + 3 is the alpha of the last texel of the last row, a page never written.
  EXPECT_EQ(static_cast<std::uint8_t*>(image->data[0][8191])[4 * 8191 + 3], 0) << "still reads as zero";
}

// Run apart, so that a null dereference fails this test alone.
TEST(DestroyImage, IgnoresNull) {
  // EXPECT_EXIT runs the block in a child process and needs exit code 0, reached only if
  // destroy_image returns.
  EXPECT_EXIT(
      {
        destroy_image(nullptr);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(FillImageBorder, RepeatsEdgeAndCornerTexelsIn2D) {
  const image_ptr image = create_image(8, 3, 2, 1, 2);
  mark_texels(*image);
  // 3x2 with pad 2 is stored as 7x6 texels.
  fill_image_border(*image);
  for (std::uint32_t y = 0; y < 6; ++y)
    for (std::uint32_t x = 0; x < 7; ++x) {
      const std::uint8_t* t = texel8(*image, 0, y, x);
      // Stored columns 0 and 1 repeat image column 0, columns 5 and 6 repeat column 2, the rest
      // shift by 2; e.g. stored (6, 5) maps to image (2, 1), the bottom-right corner.
      const std::uint32_t image_x = x < 2 ? 0 : x > 4 ? 2 : x - 2;
      const std::uint32_t image_y = y < 2 ? 0 : y > 3 ? 1 : y - 2;
      ASSERT_EQ(t[0], image_x) << x << "," << y;
      ASSERT_EQ(t[1], image_y) << x << "," << y;
      // Alpha 200 at every position shows no border texel was left zero.
      ASSERT_EQ(t[3], 200);
    }
}

TEST(FillImageBorder, BorderPlanesRepeatFirstAndLastSliceIn3D) {
  const image_ptr image = create_image(16, 2, 2, 4, 1);
  // Each value spells its coordinates in decimal, 1000z + 100y + 10x + c, with stored planes 1 to
  // 4, rows 1 to 2 and columns 1 to 2 holding the image.
  for (std::uint32_t z = 1; z <= 4; ++z)
    for (std::uint32_t y = 1; y <= 2; ++y)
      for (std::uint32_t x = 1; x <= 2; ++x)
        for (int c = 0; c < 4; ++c)
          static_cast<std::uint16_t*>(image->data[z][y])[4 * x + c] = static_cast<std::uint16_t>(1000 * z + 100 * y + 10 * x + c);
  fill_image_border(*image);
  // One plane is 4 stored columns by 4 rows by 4 channels, 64 values, contiguous per the
  // addressing rule, so border rows and columns are compared too.
  const std::size_t plane_values = 4 * 4 * 4;
  const auto plane = [&](std::uint32_t z) { return static_cast<const std::uint16_t*>(image->data[z][0]); };
  EXPECT_TRUE(std::equal(plane(0), plane(0) + plane_values, plane(1)));
  EXPECT_TRUE(std::equal(plane(5), plane(5) + plane_values, plane(4)));
  // The corner of plane 0 copies plane 1's corner, itself a copy of the image texel at stored (1,
  // 1, 1), so 1110.
  EXPECT_EQ(static_cast<std::uint16_t*>(image->data[0][0])[0], 1000 + 100 + 10) << "corner of a border plane";
  // Stored row 3 and column 3 are border copies of row 2 and column 2, so plane 3 gives 3000 + 200
  // + 20 + 2.
  EXPECT_EQ(static_cast<std::uint16_t*>(image->data[3][3])[4 * 3 + 2], 3000 + 200 + 20 + 2);
}

// One case: bit depth, the texel that breaks the uniform grey image, and the channel count
// expected.
struct channel_case {
  const char* name;
  int bit_depth;
  std::uint16_t rgba[4];  // the one texel that differs from an opaque grey image
  int expected;
};

TEST(CountImageChannels, TellsGreyColourAndAlpha) {
  const channel_case cases[] = {
      {"grey_opaque_8", 8, {7, 7, 7, 255}, 1},
      {"grey_alpha_8", 8, {7, 7, 7, 254}, 2},
      {"colour_opaque_8", 8, {7, 8, 7, 255}, 3},
      {"colour_alpha_8", 8, {7, 7, 9, 0}, 4},
      {"grey_opaque_16", 16, {0x3800, 0x3800, 0x3800, 0x3C00}, 1},
      {"alpha_one_ulp_above_16", 16, {0x3800, 0x3800, 0x3800, 0x3C01}, 2},
      {"signed_zeros_are_colour_16", 16, {0x0000, 0x8000, 0x0000, 0x3C00}, 3},
  };
  for (const channel_case& c : cases) {
    const image_ptr image = create_image(c.bit_depth, 3, 2, 2, 0);
    for (std::uint32_t z = 0; z < 2; ++z)
      for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t i = 0; i < 12; ++i) {
          const bool alpha = i % 4 == 3;
          // Rows of 3 texels with no border hold 12 values: grey 7 with alpha 255, or halves
          // 0x3800 and 0x3C00.
          if (c.bit_depth == 8) static_cast<std::uint8_t*>(image->data[z][y])[i] = alpha ? 255 : 7;
          else static_cast<std::uint16_t*>(image->data[z][y])[i] = alpha ? 0x3C00 : 0x3800;
        }
    for (int k = 0; k < 4; ++k) {  // last texel of the last slice
      // Values 8 to 11 of row 1 in slice 1 are the image's last texel, so count_image_channels
      // must scan every slice to see it.
      if (c.bit_depth == 8) static_cast<std::uint8_t*>(image->data[1][1])[8 + k] = static_cast<std::uint8_t>(c.rgba[k]);
      else static_cast<std::uint16_t*>(image->data[1][1])[8 + k] = c.rgba[k];
    }
    // 1 is opaque grey, 2 grey with alpha, 3 colour, 4 colour with alpha; 0x3C01 counts as alpha,
    // and 0x0000 beside 0x8000 counts as colour though both are zero as floats, so halves are
    // compared as stored values.
    EXPECT_EQ(count_image_channels(*image), c.expected) << c.name;
  }
}

TEST(ImageFromFloatRgba, ReadsRowsInFlipOrderAndFillsTheBorder) {
  float rgba[6 * 2 * 4];
  for (int i = 0; i < 48; ++i) rgba[i] = static_cast<float>(i);
  for (bool y_flip : {false, true}) {
    // rgba holds 0 to 47, each exact in half precision.
    const image_ptr image = image_from_float_rgba(rgba, 6, 2, 1, y_flip);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->data_type, ASTCENC_TYPE_F16);
    EXPECT_EQ(image->dim_x, 6u);
    EXPECT_EQ(image->dim_y, 2u);
    // data[0][1] + 4 skips one border row and one border texel, so the image gets a one-texel
    // border; flipped, the first stored row comes from array row 1.
    const auto* row0 = static_cast<const std::uint16_t*>(image->data[0][1]) + 4;
    const float first = y_flip ? 24.0f : 0.0f;  // array row 1 starts at float 24
    EXPECT_EQ(half_to_float(row0[0]), first);
    // Value 4 x 5 + 3 is the alpha of texel 5, 23 above the row's first value.
    EXPECT_EQ(half_to_float(row0[4 * 5 + 3]), first + 23);
    const auto* border_corner = static_cast<const std::uint16_t*>(image->data[0][0]);
    // The border corner repeats the first image texel.
    EXPECT_EQ(half_to_float(border_corner[0]), first);
  }
}

TEST(ImageToFloatRgba, ConvertsBothTypesAndFlips) {
  const image_ptr bytes = create_image(8, 1, 2, 1, 0);
  const std::uint8_t values[8] = {0, 1, 128, 255, 254, 3, 2, 1};
  std::copy(values, values + 4, texel8(*bytes, 0, 0, 0));
  std::copy(values + 4, values + 8, texel8(*bytes, 0, 1, 0));
  const std::unique_ptr<float[]> flat = image_to_float_rgba(*bytes, false);
  // Bytes are scaled by 0.003921569, close to 1/255, and 255 must give exactly 1.0.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(flat[i], static_cast<float>(values[i]) * 0.003921569f);
  EXPECT_EQ(flat[3], 1.0f);
  // Flipped, the first value comes from row 1, byte 254.
  EXPECT_EQ(image_to_float_rgba(*bytes, true)[0], 254 * 0.003921569f);

  const image_ptr halves = create_image(16, 4, 1, 1, 0);
  // The last 12 of the 16 values are zero; -1, infinity, NaN and 0x3555 pass through as
  // half_to_float gives them.
  const std::uint16_t specials[16] = {0xBC00, 0x7C00, 0x7E00, 0x3555};
  std::copy(specials, specials + 16, static_cast<std::uint16_t*>(halves->data[0][0]));
  const std::unique_ptr<float[]> passed = image_to_float_rgba(*halves, false);
  EXPECT_EQ(passed[0], -1.0f);
  EXPECT_TRUE(std::isinf(passed[1]));
  EXPECT_TRUE(std::isnan(passed[2]));
  EXPECT_EQ(passed[3], half_to_float(0x3555));
}

TEST(ImageToUnorm8Rgba, ClampsAndRoundsHalfFloats) {
  const image_ptr image = create_image(16, 2, 1, 1, 0);
  const std::uint16_t halves[8] = {0x3800 /*0.5*/, 0x3C00 /*1*/, 0x4000 /*2*/, 0xBC00 /*-1*/,
                                   0x7E00 /*NaN*/, 0x0000, 0x7C00 /*inf*/, 0x2C00 /*1/16*/};
  std::copy(halves, halves + 8, static_cast<std::uint16_t*>(image->data[0][0]));
  const std::unique_ptr<std::uint8_t[]> flat = image_to_unorm8_rgba(*image, false);
  // 0.5 x 255 = 127.5 rounds to 128, 2 and infinity clamp to 255, -1 and NaN give 0, and 1/16 x
  // 255 = 15.9375 rounds to 16.
  const std::uint8_t expected[8] = {128, 255, 255, 0, 0, 0, 255, 16};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(flat[i], expected[i]) << i;

  const image_ptr bytes = create_image(8, 1, 2, 1, 1);
  texel8(*bytes, 0, 1, 1)[0] = 11;
  texel8(*bytes, 0, 2, 1)[0] = 22;
  // 1x2 with pad 1 keeps image rows 0 and 1 at stored rows 1 and 2, column 1, so the output starts
  // at 11, or 22 when flipped.
  EXPECT_EQ(image_to_unorm8_rgba(*bytes, false)[0], 11) << "border skipped";
  EXPECT_EQ(image_to_unorm8_rgba(*bytes, true)[0], 22);
}

}  // namespace
