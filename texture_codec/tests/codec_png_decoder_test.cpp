// PNG files through libpng: every valid kind loads texel for texel as stb_image decodes it, the
// leniency stb_image had for check values and trailing bytes stays, and what libpng calls an error
// is refused.
#include <gtest/gtest.h>

#include <png.h>
#include <stb/stb_image.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec_file_test_support.h"
#include "codec_library_files.h"

namespace {

using namespace texture_codec;
using namespace codec_test;

struct png_kind {
  int colour_type;
  int bit_depth;
  bool interlaced;
  bool transparency;
};

std::string describe(const png_kind& kind) {
  return "colour type " + std::to_string(kind.colour_type) + ", " + std::to_string(kind.bit_depth) + " bits" +
         (kind.interlaced ? ", interlaced" : "") + (kind.transparency ? ", tRNS" : "");
}

void append_to(png_structp png, png_bytep data, std::size_t size) {
  auto* file = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  file->insert(file->end(), data, data + size);
}

// A PNG written by libpng from rows of noise. A palette has every entry its depth can index; each row
// starts with a texel of zero samples, which tRNS makes transparent in grey and colour files.
std::vector<std::uint8_t> write_png(const png_kind& kind, std::uint32_t width, std::uint32_t height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<std::uint8_t> file;
  png_set_write_fn(png, &file, append_to, nullptr);
  png_set_IHDR(png, info, width, height, kind.bit_depth, kind.colour_type,
               kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  std::vector<png_byte> alphas;
  if (kind.colour_type == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < 1 << kind.bit_depth; ++i) {
      palette.push_back({static_cast<png_byte>(i * 37), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 11)});
      alphas.push_back(static_cast<png_byte>(i * 97));
    }
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  }
  if (kind.transparency) {
    png_color_16 zero{};
    png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size() / 2 + 1), &zero);
  }
  png_set_gAMA(png, info, 1.0 / 1.7);  // ignored by both readers
  png_write_info(png, info);
  const int channels = png_get_channels(png, info);
  const std::size_t row_bytes = (std::size_t{width} * channels * kind.bit_depth + 7) / 8;
  std::vector<std::vector<png_byte>> rows(height, std::vector<png_byte>(row_bytes));
  std::uint32_t noise = 12345;
  for (std::vector<png_byte>& row : rows) {
    for (png_byte& byte : row) byte = static_cast<png_byte>((noise = noise * 1103515245 + 12345) >> 16);
    for (std::size_t i = 0; i < std::min<std::size_t>(row_bytes, channels * kind.bit_depth / 8); ++i) row[i] = 0;
    if (kind.bit_depth < 8) row[0] &= 0x0F;
  }
  std::vector<png_bytep> row_pointers;
  for (std::vector<png_byte>& row : rows) row_pointers.push_back(row.data());
  if (kind.interlaced) png_set_interlace_handling(png);
  png_write_image(png, row_pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return file;
}

std::vector<png_kind> every_kind() {
  std::vector<png_kind> kinds;
  const struct {
    int colour_type;
    std::vector<int> depths;
    bool transparency_allowed;
  } types[] = {{PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}, true},
               {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}, false},
               {PNG_COLOR_TYPE_RGB, {8, 16}, true},
               {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}, false},
               {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}, true}};
  for (const auto& type : types) {
    for (const int depth : type.depths) {
      for (const bool interlaced : {false, true}) {
        for (const bool transparency : {false, true}) {
          if (!transparency || type.transparency_allowed) kinds.push_back({type.colour_type, depth, interlaced, transparency});
        }
      }
    }
  }
  return kinds;
}

class PngFiles : public testing::Test {
 protected:
  loaded load_bytes(const std::vector<std::uint8_t>& bytes, std::uint32_t pad = 1, bool flip = false) {
    write_bytes(folder_.path("in.png"), bytes);
    return load_printing([&](bool& hdr, std::uint32_t& components) {
      return load_stb_file(folder_.name("in.png"), pad, flip, hdr, components);
    });
  }

  // Loads the file and expects exactly stb_image's texels of `reference`.
  void expect_loads_as_stb_image(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& reference,
                                 bool flip, const std::string& what) {
    int width = 0;
    int height = 0;
    const std::unique_ptr<stbi_uc, void (*)(void*)> expected(
        stbi_load_from_memory(reference.data(), static_cast<int>(reference.size()), &width, &height, nullptr, 4),
        stbi_image_free);
    ASSERT_TRUE(expected) << what;
    const loaded image = load_bytes(bytes, 2, flip);
    ASSERT_TRUE(image.image) << what << ": " << image.output;
    EXPECT_FALSE(image.is_hdr);
    EXPECT_EQ(image.components, 4u);
    ASSERT_EQ(image.image->dim_x, std::uint32_t(width)) << what;
    ASSERT_EQ(image.image->dim_y, std::uint32_t(height)) << what;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const stbi_uc* texel = expected.get() + 4 * (std::size_t{std::uint32_t(width)} * y + x);
        ASSERT_EQ(texel_of(*image.image, x, flip ? height - 1 - y : y),
                  (std::vector<std::uint16_t>{texel[0], texel[1], texel[2], texel[3]}))
            << what << ", texel " << x << "," << y;
      }
    }
    // The border repeats the edge.
    EXPECT_EQ(texel_of(*image.image, -2, -2), texel_of(*image.image, 0, 0)) << what;
  }

  temp_folder folder_;
};

TEST_F(PngFiles, EveryValidKindLoadsAsStbImageDecodesIt) {
  for (const png_kind& kind : every_kind()) {
    for (const auto& [width, height] : {std::pair{13u, 7u}, {1u, 3u}}) {
      const std::vector<std::uint8_t> file = write_png(kind, width, height);
      expect_loads_as_stb_image(file, file, kind.interlaced, describe(kind) + ", " + std::to_string(width) + " wide");
    }
  }
}

// Deflate's fixed codes, bit by bit: a literal 0 (no filter), a literal 7, then a copy of 3 bytes with
// distance code 30, which the format leaves undefined, and the block's end.
std::vector<std::uint8_t> zlib_with_distance_code_30() {
  std::vector<std::uint8_t> out = {0x78, 0x01};
  std::uint32_t bits = 0;
  int count = 0;
  const auto put = [&](std::uint32_t value, int length, bool huffman) {
    for (int i = 0; i < length; ++i) {
      const int shift = huffman ? length - 1 - i : i;  // Huffman codes go most significant bit first
      bits |= ((value >> shift) & 1) << count;
      if (++count == 8) {
        out.push_back(static_cast<std::uint8_t>(bits));
        bits = 0;
        count = 0;
      }
    }
  };
  put(1, 1, false);         // the last block
  put(1, 2, false);         // fixed codes
  put(0x30 + 0, 8, true);   // literal 0
  put(0x30 + 7, 8, true);   // literal 7
  put(1, 7, true);          // length 3
  put(30, 5, true);         // distance code 30
  put(0, 7, true);          // end of block
  put(0, 7, false);
  out.insert(out.end(), {0, 0, 0, 0});
  return out;
}

// A check value that does not match, and bytes after the image, leave the data defined: the file loads
// as its sound twin does.
TEST_F(PngFiles, WrongCheckValuesAndTrailingBytesAreAccepted) {
  const std::vector<std::uint8_t> sound = write_png({PNG_COLOR_TYPE_RGB, 8, false, false}, 5, 4);
  std::vector<std::uint8_t> wrong_crcs = sound;
  wrong_crcs[29] ^= 0xFF;  // the header's CRC
  wrong_crcs[wrong_crcs.size() - 13] ^= 0xFF;  // the last IDAT's CRC, before IEND
  std::vector<std::uint8_t> wrong_adler = sound;
  wrong_adler[wrong_adler.size() - 17] ^= 0xFF;  // the Adler-32 that ends the IDAT's data
  std::vector<std::uint8_t> trailing = sound;
  trailing.insert(trailing.end(), {'n', 'o', 't', ' ', 'a', ' ', 'c', 'h', 'u', 'n', 'k'});
  std::vector<std::uint8_t> no_end = sound;
  no_end.resize(no_end.size() - 12);  // IEND dropped
  for (const auto& [what, bytes] : {std::pair{"wrong CRCs", wrong_crcs}, {"wrong Adler-32", wrong_adler},
                                    {"trailing bytes", trailing}, {"no IEND", no_end}}) {
    ASSERT_NE(bytes, sound);
    expect_loads_as_stb_image(bytes, sound, false, what);
  }
}

// A zlib header may claim a window smaller than its data reach back: stb_image reads the data
// whatever the claim, and so does the loader. Each row of this picture repeats the first, 301 bytes
// back, under a claim of 256 bytes.
TEST_F(PngFiles, AZlibWindowClaimSmallerThanTheDataReachIsNotRefused) {
  std::vector<std::uint8_t> rows;
  for (int row = 0; row < 8; ++row) {
    rows.push_back(0);  // no filter
    for (int i = 0; i < 300; ++i) rows.push_back(static_cast<std::uint8_t>(i * 7919 % 251));
  }
  std::vector<std::uint8_t> compressed = zlib_of(rows);
  const std::vector<std::uint8_t> sound = png_of(100, 8, 8, PNG_COLOR_TYPE_RGB, {}, compressed);
  compressed[0] = 0x08;  // deflate, a window of 256 bytes
  compressed[1] = static_cast<std::uint8_t>((compressed[1] & 0xE0) + 31 - (compressed[0] * 256 + (compressed[1] & 0xE0)) % 31);
  expect_loads_as_stb_image(png_of(100, 8, 8, PNG_COLOR_TYPE_RGB, {}, compressed), sound, false, "a 256-byte window");
}

// stb_image loaded each of these from memory it never wrote: a deflate copy from an undefined
// distance, and palette indices past the PLTE's entries. Data cut short or not deflate at all is
// refused as well.
TEST_F(PngFiles, WhatLibpngCallsAnErrorIsRefused) {
  const std::vector<std::uint8_t> sound = write_png({PNG_COLOR_TYPE_RGB, 8, false, false}, 5, 4);
  std::vector<std::uint8_t> cut = sound;
  cut.resize(cut.size() - 20);
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"distance code 30", png_of(4, 1, 8, PNG_COLOR_TYPE_GRAY, {}, zlib_with_distance_code_30())},
      {"1-bit index 1 of one entry", png_of(8, 1, 1, PNG_COLOR_TYPE_PALETTE, {1, 2, 3}, zlib_of({0, 0x40}))},
      {"8-bit index 3 of three entries",
       png_of(4, 1, 8, PNG_COLOR_TYPE_PALETTE, {1, 2, 3, 4, 5, 6, 7, 8, 9}, zlib_of({0, 0, 1, 2, 3}))},
      {"stored block whose lengths differ", png_of(2, 1, 8, PNG_COLOR_TYPE_GRAY, {}, {0x78, 0x01, 1, 3, 0, 0, 0, 0, 1, 2})},
      {"cut inside its image data", cut},
  };
  for (const auto& c : cases) {
    const loaded image = load_bytes(c.bytes);
    EXPECT_FALSE(image.image) << c.what;
    EXPECT_EQ(image.output, with_name("ERROR: Failed to load image %s ()\n", folder_.path("in.png"))) << c.what;
  }
}

}  // namespace
