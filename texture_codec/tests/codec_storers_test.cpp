// Storers through stb_image_write and tinyexr: the sizes their arithmetic holds, refusals that leave
// no file, and files written in pieces that equal those of one call over the whole picture.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>
#include <tinyexr.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codec_file_test_support.h"
#include "codec_image_files.h"
#include "codec_library_files.h"
#include "codec_storer_limits.h"

namespace {

using namespace texture_codec;
using namespace codec_test;

using store_bytes = std::uint64_t (*)(std::uint32_t, std::uint32_t);

TEST(StorerLimits, HoldWhatEachWritersIntArithmeticCan) {
  const struct {
    const char* writer;
    store_bytes bytes;
    std::uint32_t width, height;
    bool holds;
  } cases[] = {
      // PNG: the deflate buffer holds (4 x width + 1) x height filtered bytes at 9 bits each up to
      // 1,431,655,756 of them; a filter sum of 512 x width fits an int up to 4,194,303 texels a row.
      {"png", png_store_bytes, 16384, 16384, true},
      {"png", png_store_bytes, 23170, 23170, false},  // within 65 KB of 2^31 filtered bytes
      {"png", png_store_bytes, 357913, 1000, true},
      {"png", png_store_bytes, 357914, 1000, false},
      {"png", png_store_bytes, 4194303, 1, true},
      {"png", png_store_bytes, 4194304, 1, false},
      // Targa: 16-bit header sizes, and 4 x width x (height - 1) in an int.
      {"tga", tga_store_bytes, 23170, 23170, true},
      {"tga", tga_store_bytes, 65535, 8193, true},
      {"tga", tga_store_bytes, 65535, 8194, false},
      {"tga", tga_store_bytes, 65536, 1, false},
      {"tga", tga_store_bytes, 1, 65536, false},
      // BMP: 54 + padded rows of 3 x width bytes, times height, in an int.
      {"bmp", bmp_store_bytes, 23170, 23170, true},
      {"bmp", bmp_store_bytes, 4, 178956966, true},
      {"bmp", bmp_store_bytes, 4, 178956967, false},
      // Radiance: a scanline buffer of 4 x width bytes in an int; rows go a band at a time.
      {"hdr", hdr_store_bytes, 23170, 23170, true},
      {"hdr", hdr_store_bytes, 536870911, 1, true},
      {"hdr", hdr_store_bytes, 536870912, 1, false},
      // OpenEXR: a chunk of 16 rows of 8 bytes a texel in an int.
      {"exr", exr_store_bytes, 23170, 23170, true},
      {"exr", exr_store_bytes, 16777215, 1, true},
      {"exr", exr_store_bytes, 16777216, 1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.bytes(c.width, c.height) != 0, c.holds) << c.writer << " " << c.width << " x " << c.height;
  }
}

// The images are allocated but never written, so none of them becomes resident.
TEST(Storers, RefuseWhatTheirWriterCannotHoldWithoutCreatingAFile) {
  const temp_folder folder;
  const struct {
    const char* leaf;
    image_storer storer;
    int bit_depth;
    std::uint32_t width, height;
    int result;
  } cases[] = {
      {"big.png", save_png_file, 8, 23170, 23170, -1},    {"wide.tga", save_tga_file, 8, 65536, 1, -1},
      {"tall.bmp", save_bmp_file, 8, 4, 178956967, -1},   {"wide.hdr", save_hdr_file, 16, 536870912, 1, -1},
      {"wide.exr", save_exr_file, 16, 16777216, 1, -12},
  };
  for (const auto& c : cases) {
    const image_ptr image = create_image(c.bit_depth, c.width, c.height, 1, 0);
    ASSERT_TRUE(image) << c.leaf;
    EXPECT_EQ(c.storer(*image, folder.name(c.leaf), false), c.result) << c.leaf;
    EXPECT_FALSE(std::filesystem::exists(folder.path(c.leaf))) << c.leaf;
  }
}

// Each picture's writer takes a whole copy of it, hundreds of MiB: where the process may take only 128
// MiB more, the storer refuses before it allocates any, and creates no file, where the copy's
// allocation failure ended the process. The images are allocated but never written.
TEST(Storers, RefuseAStoreThatCannotFitInMemoryWithoutCreatingAFile) {
  const temp_folder folder;
  const image_ptr ldr = create_image(8, 8192, 8192, 1, 0);
  const image_ptr hdr = create_image(16, 8192, 8192, 1, 0);
  ASSERT_TRUE(ldr && hdr);
  const struct {
    const char* leaf;
    image_storer storer;
    const astcenc_image& image;
  } cases[] = {{"big.png", save_png_file, *ldr}, {"big.tga", save_tga_file, *ldr}, {"big.bmp", save_bmp_file, *ldr},
               {"big.exr", save_exr_file, *hdr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leaf);
    expect_refused_within_memory([&] { return c.storer(c.image, folder.name(c.leaf), false) == 4; }, "");
    EXPECT_FALSE(std::filesystem::exists(folder.path(c.leaf))) << c.leaf;
  }
}

// Values of every kind, in runs and in noise, so that the writers' run-length paths are taken.
image_ptr varied_image(int bit_depth, std::uint32_t width, std::uint32_t height) {
  static const std::uint16_t specials[] = {0x7C00, 0xFC00, 0x7E00, 0x7D01, 0xFF00, 0x0001, 0x8000, 0x7BFF};
  return make_image(bit_depth, width, height, 1, 0, [&](int x, int y, int) {
    std::vector<std::uint16_t> texel(4);
    for (int k = 0; k < 4; ++k) {
      const std::uint32_t noise = (static_cast<std::uint32_t>(x) * 2654435761u) ^ (y * 40503u + k * 977u);
      const std::uint16_t run = static_cast<std::uint16_t>(0x3000 + (x / 37 + y) % 512);
      const std::uint16_t value = (y % 3 == 0) ? run : (noise % 17 == 0 ? specials[noise % 8] : noise & 0x7BFF);
      texel[k] = bit_depth == 8 ? value & 0xFF : value;
    }
    return texel;
  });
}

void append_bytes(void* bytes, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(bytes);
  out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

// One call of the library's writer over the whole picture as floats, as the storer once made it.
std::vector<std::uint8_t> whole_picture_hdr(const astcenc_image& image, bool y_flip) {
  const std::unique_ptr<float[]> rgba = image_to_float_rgba(image, y_flip);
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(stbi_write_hdr_to_func(append_bytes, &bytes, static_cast<int>(image.dim_x),
                                     static_cast<int>(image.dim_y), 4, rgba.get()));
  return bytes;
}

// SaveEXR over float RGBA, as the storer once wrote its files.
std::vector<std::uint8_t> float_rgba_exr(const astcenc_image& image, bool y_flip, const std::filesystem::path& path) {
  const std::unique_ptr<float[]> rgba = image_to_float_rgba(image, y_flip);
  EXPECT_EQ(SaveEXR(rgba.get(), static_cast<int>(image.dim_x), static_cast<int>(image.dim_y), 4, 1,
                    path.string().c_str(), nullptr),
            TINYEXR_SUCCESS);
  return read_bytes(path);
}

// Radiance rows go a band of a few MiB at a time (several bands for these sizes), OpenEXR planes
// are halves; both files stay byte for byte what one call over a whole float copy wrote.
TEST(Storers, FilesWrittenWithoutAWholeFloatCopyAreTheSame) {
  const temp_folder folder;
  const struct {
    int bit_depth;
    std::uint32_t width, height;
    bool y_flip;
  } cases[] = {
      {16, 1024, 600, false},  // run-length rows, three bands
      {16, 1024, 600, true},   {16, 40000, 13, false},  // wider than run-length rows allow
      {16, 5, 3, true},        {8, 300, 20, false},
  };
  for (const auto& c : cases) {
    const image_ptr image = varied_image(c.bit_depth, c.width, c.height);
    const std::string sizes = std::to_string(c.bit_depth) + " bits, " + std::to_string(c.width) + " x " +
                              std::to_string(c.height) + (c.y_flip ? " flipped" : "");
    ASSERT_EQ(save_hdr_file(*image, folder.name("out.hdr"), c.y_flip), 4) << sizes;
    EXPECT_TRUE(read_bytes(folder.path("out.hdr")) == whole_picture_hdr(*image, c.y_flip)) << sizes;
    ASSERT_EQ(save_exr_file(*image, folder.name("out.exr"), c.y_flip), 4) << sizes;
    EXPECT_TRUE(read_bytes(folder.path("out.exr")) == float_rgba_exr(*image, c.y_flip, folder.path("reference.exr")))
        << sizes;
  }
}

}  // namespace
