// Files of every format that stb_image decodes for the loader: whole, each loads as the library
// decodes it from memory; cut short anywhere in what the library reads, each is refused.
#include <gtest/gtest.h>

#include <stb/stb_image.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "codec_file_test_support.h"
#include "codec_half.h"
#include "codec_library_files.h"
#include "codec_stb_input_check.h"
#include "stb_test_files.h"

namespace {

using namespace texture_codec;
using namespace codec_test;

// The texels the library decodes from memory, as the loader hands them on: 8-bit values, a PNM
// file's scaled to its largest value, Radiance values as half floats.
std::vector<std::uint16_t> library_texels(const std::vector<std::uint8_t>& bytes, int& width, int& height) {
  const int length = static_cast<int>(bytes.size());
  std::vector<std::uint16_t> texels;
  if (stbi_is_hdr_from_memory(bytes.data(), length)) {
    const std::unique_ptr<float, void (*)(void*)> rgba(
        stbi_loadf_from_memory(bytes.data(), length, &width, &height, nullptr, 4), stbi_image_free);
    if (rgba) {
      for (int i = 0; i < 4 * width * height; ++i) texels.push_back(float_to_half(rgba.get()[i]));
    }
    return texels;
  }
  const std::unique_ptr<stbi_uc, void (*)(void*)> rgba(
      stbi_load_from_memory(bytes.data(), length, &width, &height, nullptr, 4), stbi_image_free);
  const int max_value = stb_pnm_max_value(bytes.data(), bytes.size());
  for (int i = 0; rgba && i < 4 * width * height; ++i) {
    const int value = rgba.get()[i];
    const bool scaled = max_value > 0 && max_value < 255 && i % 4 != 3;
    texels.push_back(std::uint16_t(scaled ? (std::min(value, max_value) * 510 + max_value) / (2 * max_value) : value));
  }
  return texels;
}

TEST(StbWholeFiles, LoadAsTheLibraryDecodesThemFromMemory) {
  temp_folder folder;
  for (const stb_test_file& file : stb_whole_files()) {
    int width = 0;
    int height = 0;
    const std::vector<std::uint16_t> expected = library_texels(file.bytes, width, height);
    ASSERT_FALSE(expected.empty()) << file.name << ": " << stbi_failure_reason();
    write_bytes(folder.path("in"), file.bytes);
    const loaded image = load_printing([&](bool& hdr, std::uint32_t& components) {
      return load_stb_file(folder.name("in"), 1, false, hdr, components);
    });
    ASSERT_TRUE(image.image) << file.name;
    ASSERT_EQ(image.image->dim_x, std::uint32_t(width)) << file.name;
    ASSERT_EQ(image.image->dim_y, std::uint32_t(height)) << file.name;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const auto texel = expected.begin() + 4 * (std::ptrdiff_t(y) * width + x);
        ASSERT_EQ(texel_of(*image.image, x, y), std::vector<std::uint16_t>(texel, texel + 4))
            << file.name << ", texel " << x << "," << y;
      }
    }
  }
}

// The library read each of these cut short as if zeros followed, and a Radiance file of run-length
// scanlines may loop for ever if a cut is missed, so each file's cuts are loaded apart under a time
// limit. Every cut before the last byte the library reads is refused; a GIF without its trailer and a
// BMP without its last row's padding still hold their whole picture and load.
TEST(StbWholeFiles, AreRefusedCutAnywhereBeforeTheirLastByteTheLibraryReads) {
  for (const stb_test_file& file : stb_whole_files()) {
    EXPECT_EXIT(
        {
          alarm(120);
          if (!std::freopen("/dev/null", "w", stdout)) std::exit(2);
          temp_folder folder;
          // Every cut of small files; of large ones, cuts spread through the file and near its end.
          const std::size_t step = file.needed > 4096 ? 997 : 1;
          for (std::size_t cut = 1; cut <= file.bytes.size(); cut += cut + 16 >= file.needed ? 1 : step) {
            write_bytes(folder.path("in"), std::vector<std::uint8_t>(file.bytes.begin(), file.bytes.begin() + std::ptrdiff_t(cut)));
            if (loads_image(load_stb_file, folder.name("in")) != (cut >= file.needed)) {
              std::fprintf(stderr, "cut at %zu of %zu, %zu needed: %s", cut, file.bytes.size(), file.needed,
                           cut >= file.needed ? "refused" : "loaded");
              std::exit(1);
            }
          }
          std::exit(0);
        },
        testing::ExitedWithCode(0), "")
        << file.name;
  }
}

std::string fixture(const std::string& leaf) {
  return std::string(CODEC_FIXTURE_DIR) + "/" + leaf;
}

const stb_test_file& whole_file(const std::string& name) {
  static const std::vector<stb_test_file> files = stb_whole_files();
  return *std::find_if(files.begin(), files.end(), [&](const stb_test_file& file) { return file.name == name; });
}

// A PSD whose image resources claim 2 GiB. From memory the library skips to the end of the file and
// reads a black picture; through its callbacks it would skip to the end of its first 128 bytes, where
// a section of no layers and the raw planes of a picture follow.
std::vector<std::uint8_t> psd_skipping_back() {
  const stb_test_file& whole = whole_file("PSD 3 channels of 8 bits");
  std::vector<std::uint8_t> bytes(whole.bytes.begin(), whole.bytes.begin() + 26);
  bytes.insert(bytes.end(), {0, 0, 0, 0, 0x80, 0, 0, 0});
  bytes.resize(128, 0);
  bytes.insert(bytes.end(), {0, 0, 0, 0, 0, 0});
  bytes.insert(bytes.end(), whole.bytes.end() - 10 * 7 * 3, whole.bytes.end());
  return bytes;
}

// Each of these the library loaded with texels it never decoded: fixtures cut short, a header that
// makes it skip backwards, which from memory reached the end of the file but through its reading
// callbacks would read on from elsewhere, and GIF data ended early inside the file, which leave the
// rest of the frame transparent.
TEST(StbWholeFiles, FilesCutShortOrSkippingBackAreRefused) {
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"uncompressed Targa cut short", read_bytes(fixture("tga/uncompressed_texels_cut_short.tga"))},
      {"PNM cut short", read_bytes(fixture("png/pnm_texels_cut_short.pnm"))},
      {"flat Radiance cut short", read_bytes(fixture("hdr/flat_texels_cut_short.hdr"))},
      {"PSD whose image resources claim 2 GiB", psd_skipping_back()},
      {"GIF whose data end after one texel", gif_ending_early(1).bytes},
      {"GIF whose data end one texel short", gif_ending_early(14 * 9 - 1).bytes},
  };
  temp_folder folder;
  for (const auto& c : cases) {
    write_bytes(folder.path("in"), c.bytes);
    const loaded image = load_printing([&](bool& hdr, std::uint32_t& components) {
      return load_stb_file(folder.name("in"), 0, false, hdr, components);
    });
    EXPECT_FALSE(image.image) << c.what;
    EXPECT_EQ(image.output, with_name("ERROR: Failed to load image %s ()\n", folder.path("in"))) << c.what;
  }
}

}  // namespace
