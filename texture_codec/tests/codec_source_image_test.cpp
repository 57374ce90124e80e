// Source images: one file, or numbered slices stacked into a volume with its border planes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec_file_test_support.h"
#include "codec_ktx_file.h"
#include "codec_library_files.h"
#include "codec_source_image.h"

namespace {

using namespace texture_codec;
using namespace codec_test;

// Each test gets its own temporary folder, through which slices are written and patterns are
// resolved.
class SourceImage : public testing::Test {
 protected:
  // A KTX slice whose texel (x, y) is (x, y, tag, 255): grey when `grey`, half floats when `half`.
  void write_slice(const std::string& leaf, std::uint32_t width, std::uint32_t height, std::uint16_t tag,
                   bool half = false, bool grey = false, std::uint32_t depth = 1) {
    // Half slices are 16-bit, with alpha 0x3C00 (half 1.0) instead of 255. When grey is set, R, G
    // and B all equal the tag, so the slice holds only grey values.
    const image_ptr image = make_image(half ? 16 : 8, width, height, depth, 0, [&](int x, int y, int) {
      const std::uint16_t r = grey ? tag : static_cast<std::uint16_t>(x);
      const std::uint16_t g = grey ? tag : static_cast<std::uint16_t>(y);
      return std::vector<std::uint16_t>{r, g, tag, static_cast<std::uint16_t>(half ? 0x3C00 : 255)};
    });
    // save_ktx_file must report success with a positive result.
    ASSERT_GT(save_ktx_file(*image, folder_.name(leaf), false), 0);
  }

  loaded load(const std::string& leaf, std::uint32_t slices, std::uint32_t pad = 0, bool flip = false) {
    return load_printing([&](bool& hdr, std::uint32_t& components) {
      return load_source_image(folder_.name(leaf), slices, pad, flip, hdr, components);
    });
  }

  temp_folder folder_;
};

TEST_F(SourceImage, OneSliceReadsTheNameItselfVolumesIncluded) {
  // A three-deep volume with blue 9 sits at the plain name, next to a decoy input_0.ktx with blue
  // 1. With one slice the name is read as given, so the volume is loaded, depth and all.
  write_slice("input.ktx", 4, 4, 9, false, false, 3);
  write_slice("input_0.ktx", 4, 4, 1);
  const loaded result = load("input.ktx", 1);
  ASSERT_TRUE(result.image);
  EXPECT_EQ(result.image->dim_z, 3u);
  EXPECT_EQ(texel_of(*result.image, 0, 0)[2], 9);
}

TEST_F(SourceImage, StacksNumberedSlicesBetweenBorderPlanes) {
  // This writes four 16 x 16 slices, stack_0 to stack_3, whose blue channels are 10 to 13.
  for (int k = 0; k < 4; ++k) write_slice("stack_" + std::to_string(k) + ".ktx", 16, 16, 10 + k);
  const loaded result = load("stack.ktx", 4, 2, true);
  ASSERT_TRUE(result.image) << result.output;
  EXPECT_FALSE(result.is_hdr);
  EXPECT_EQ(result.components, 3u);
  const astcenc_image& image = *result.image;
  EXPECT_EQ(image.dim_z, 4u);
  EXPECT_EQ(image.dim_pad, 2u);
  // After the flip, stored row 0 is source row 15, so the texel at (3, 0) has red 3 and green 15.
  for (int k = 0; k < 4; ++k) {
    // Each slice is flipped within itself and keeps its place.
    EXPECT_EQ(texel_of(image, 3, 0, k), (std::vector<std::uint16_t>{3, 15, static_cast<std::uint16_t>(10 + k), 255}));
  }
  // Stored planes 0, 1 and 6, 7 repeat the nearest slice, border rows and columns included.
  EXPECT_EQ(texel_of(image, -2, -2, -2), texel_of(image, 0, 0, 0));
  // The plane at z = -1 repeats slice 0, whose blue is 10.
  EXPECT_EQ(texel_of(image, -1, 5, -1)[2], 10);
  // With a pad of 2, the far corner (17, 17, 5) clamps to the last real texel (15, 15, 3).
  EXPECT_EQ(texel_of(image, 17, 17, 5), texel_of(image, 15, 15, 3));
}

TEST_F(SourceImage, SliceNamesCountWithoutLeadingZerosFromTheLastDot) {
  // The only '.' lies in the folder name, so the index goes into the folder part; the file itself
  // has no extension and its content picks the image library's PNG decoder.
  for (int k = 0; k < 12; ++k) {
    // Creates folders set_0.v2 to set_11.v2. The index goes before the last dot, so the pattern
    // set.v2/frame with slice 11 names set_11.v2/frame, with no zero padding.
    const std::string folder = "set_" + std::to_string(k) + ".v2";
    std::filesystem::create_directories(folder_.path(folder));
    const image_ptr slice = make_image(8, 2, 2, 1, 0, [&](int, int, int) {
      return std::vector<std::uint16_t>{1, 2, static_cast<std::uint16_t>(k), 255};
    });
    ASSERT_EQ(save_png_file(*slice, folder_.name(folder + "/frame"), false), 4);
  }
  const loaded result = load("set.v2/frame", 12);
  ASSERT_TRUE(result.image) << result.output;
  EXPECT_EQ(result.components, 4u);
  // Slice 11 carries blue 11, which shows that the two-digit index was found.
  EXPECT_EQ(texel_of(*result.image, 0, 0, 11)[2], 11);
}

// Each pair of slices differs in one way: size (64 x 64 against 64 x 32), LDR against half floats,
// colour against grey, or a flat slice against a two-deep volume. The short pair has only two
// files while three slices are asked for.
TEST_F(SourceImage, RefusesSlicesThatDisagreeOrAreMissing) {
  write_slice("size_0.ktx", 64, 64, 0);
  write_slice("size_1.ktx", 64, 32, 1);
  write_slice("hdr_0.ktx", 4, 4, 0);
  write_slice("hdr_1.ktx", 4, 4, 0x3C00, true);
  write_slice("grey_0.ktx", 4, 4, 0);
  write_slice("grey_1.ktx", 4, 4, 7, false, true);
  write_slice("volume_0.ktx", 4, 4, 0);
  write_slice("volume_1.ktx", 4, 4, 1, false, false, 2);
  write_slice("short_0.ktx", 4, 4, 0);
  write_slice("short_1.ktx", 4, 4, 1);
  const struct {
    const char* leaf;
    std::uint32_t slices;
    std::string message;
  } cases[] = {
      {"size.ktx", 2, "ERROR: Image array[0] and [1] are different dimensions\n"},
      {"hdr.ktx", 2, "ERROR: Image array[0] and [1] are different formats\n"},
      {"grey.ktx", 2, "ERROR: Image array[0] and [1] are different formats\n"},
      {"volume.ktx", 2, with_name("ERROR: Image arrays do not support 3D sources: %s\n", folder_.path("volume_1.ktx"))},
      {"short.ktx", 3, with_name("Failed to open file %s\n", folder_.path("short_2.ktx"))},
      {"nodot", 2, with_name("ERROR: Image pattern does not contain file extension: %s\n", folder_.path("nodot"))},
  };
  // The printed output must equal the expected message exactly. For a missing slice it names the
  // first absent file, short_2.ktx. A pattern with no dot is refused before any file is opened.
  for (const auto& c : cases) {
    const loaded result = load(c.leaf, c.slices);
    EXPECT_FALSE(result.image) << c.leaf;
    EXPECT_EQ(result.output, c.message) << c.leaf;
  }
}

}  // namespace
