// Files through stb_image: what the check keeps from the library, and that it passes what the library
// reads correctly.
#include <gtest/gtest.h>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "codec_file_test_support.h"
#include "codec_library_files.h"
#include "codec_stb_input_check.h"

namespace {

using namespace texture_codec;
using namespace codec_test;

std::string fixture(const std::string& leaf) {
  return std::string(CODEC_FIXTURE_DIR) + "/" + leaf;
}

// The check on the first `size` bytes of a file.
bool check_passes(const std::vector<std::uint8_t>& bytes, std::size_t size) {
  const bool hdr = stbi_is_hdr_from_memory(bytes.data(), static_cast<int>(size)) != 0;
  return stb_input_is_safe(bytes.data(), size, hdr);
}

// stb_image writes past its Huffman tables or a PNM buffer, decodes with Huffman or quantization
// tables never defined, leaves a JPEG component that no scan names unwritten, loops for ever, makes
// texels from a palette's missing entries, or allocates what a header claims on these; the check
// refuses them and passes every seed of the image-library fuzzers, and the files cut short that the
// loader refuses once decoded.
TEST(StbInputCheck, RefusesWhatTheLibraryMishandlesAndPassesTheSeeds) {
  const std::set<std::string> refused = {"jpeg/huffman_table_of_689_codes.jpg",
                                         "jpeg/huffman_table_after_fill_bytes.jpg",
                                         "jpeg/huffman_decode_assertion.jpg",
                                         "jpeg/huffman_decode_assertion_2.jpg",
                                         "jpeg/quantization_table_never_defined.jpg",
                                         "jpeg/frame_without_scan.jpg",
                                         "jpeg/tables_and_frame_without_scan.jpg",
                                         "jpeg/only_scan_of_component_1_of_3.jpg",
                                         "hdr/scanline_cut_short.hdr",
                                         "hdr/header_ended_by_nul_line.hdr",
                                         "hdr/width_wraps_to_8.hdr",
                                         "hdr/scanline_length_cut_after_high_byte.hdr",
                                         "tga/claims_more_than_it_holds.tga",
                                         "png/found_picture_of_3_gib.png",
                                         "bmp/top_down_claims_more_than_it_holds.bmp",
                                         "bmp/index_past_palette.bmp",
                                         "bmp/palette_ends_before_header.bmp",
                                         "png/pnm_16_bit_samples.pnm",
                                         "tga/pnm_16_bit_samples.pnm"};
  std::set<std::string> seen;
  for (const char* folder : {"png", "tga", "bmp", "hdr", "jpeg"}) {
    for (const auto& entry : std::filesystem::directory_iterator(fixture(folder))) {
      const std::string leaf = std::string(folder) + "/" + entry.path().filename().string();
      const std::vector<std::uint8_t> bytes = read_bytes(entry.path());
      EXPECT_EQ(check_passes(bytes, bytes.size()), refused.count(leaf) == 0) << leaf;
      seen.insert(leaf);
    }
  }
  for (const std::string& leaf : refused) EXPECT_EQ(seen.count(leaf), 1u) << leaf;
}

// The library would loop for ever on these files, each in its own way past a check that mirrored
// its reading less closely, so each is loaded apart under a time limit.
TEST(StbInputCheck, RadianceFilesThatWouldHangFailToLoad) {
  for (const char* leaf : {"scanline_cut_short.hdr", "header_ended_by_nul_line.hdr", "width_wraps_to_8.hdr",
                           "scanline_length_cut_after_high_byte.hdr"}) {
    EXPECT_EXIT(
        {
          alarm(20);
          bool hdr = false;
          std::uint32_t components = 0;
          const image_ptr image = load_stb_file(utf16(fixture("hdr/") + leaf), 0, false, hdr, components);
          std::exit(image ? 1 : 0);
        },
        testing::ExitedWithCode(0), "")
        << leaf;
  }
}

// A top-down BMP stores its height negative; every bit depth loads as the library decodes it, rows
// top first (the top row of each fixture is red), and flipped on request. The 4- and 8-bit files
// have 8 palette entries, and padding and a row's unused last half byte that index past them.
TEST(StbFiles, TopDownBmpsLoadAsTheLibraryDecodesThem) {
  for (const char* bits : {"1", "4", "8", "16", "24", "32"}) {
    const std::string name = fixture("bmp/top_down_" + std::string(bits) + "bit_5x3.bmp");
    const std::vector<std::uint8_t> bytes = read_bytes(name);
    int width = 0;
    int height = 0;
    const std::unique_ptr<stbi_uc, void (*)(void*)> decoded(
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, nullptr, 4),
        stbi_image_free);
    ASSERT_TRUE(decoded) << bits;
    ASSERT_EQ(width * height, 15) << bits;
    for (const bool flip : {false, true}) {
      const loaded image = load_printing([&](bool& hdr, std::uint32_t& components) {
        return load_stb_file(utf16(name), 1, flip, hdr, components);
      });
      ASSERT_TRUE(image.image) << bits << " bits: " << image.output;
      EXPECT_FALSE(image.is_hdr);
      ASSERT_EQ(image.image->dim_x, 5u);
      ASSERT_EQ(image.image->dim_y, 3u);
      EXPECT_EQ(texel_of(*image.image, 4, flip ? 2 : 0), (std::vector<std::uint16_t>{255, 0, 0, 255})) << bits;
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
          const stbi_uc* texel = decoded.get() + 4 * (5 * y + x);
          EXPECT_EQ(texel_of(*image.image, x, flip ? 2 - y : y),
                    (std::vector<std::uint16_t>{texel[0], texel[1], texel[2], texel[3]}))
              << bits << " bits, texel " << x << "," << y << (flip ? " flipped" : "");
        }
      }
    }
  }
}

// A PNM value means value x 255 / largest value, rounded, as the format defines it; values past the
// largest are taken as it, and a largest value of 0 means nothing. Alpha stays opaque.
TEST(StbFiles, PnmValuesAreScaledToTheirLargestValue) {
  const struct {
    std::string header;
    std::vector<std::uint8_t> values;
    std::vector<std::uint16_t> texel;  // none: refused
  } cases[] = {
      {"P6 1 1 15\n", {4, 9, 10}, {68, 153, 170, 255}},
      {"P5 1 1 3\n", {2}, {170, 170, 170, 255}},
      {"P5 1 1 3\n", {7}, {255, 255, 255, 255}},
      {"P6 1 1 254\n", {1, 127, 254}, {1, 128, 255, 255}},
      {"P6 1 1 255\n", {4, 9, 10}, {4, 9, 10, 255}},
      {"P5 1 1 0\n", {0}, {}},
  };
  temp_folder folder;
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes(c.header.begin(), c.header.end());
    bytes.insert(bytes.end(), c.values.begin(), c.values.end());
    write_bytes(folder.path("in.pnm"), bytes);
    const loaded image = load_printing([&](bool& hdr, std::uint32_t& components) {
      return load_stb_file(folder.name("in.pnm"), 1, false, hdr, components);
    });
    if (c.texel.empty()) {
      EXPECT_FALSE(image.image) << c.header;
      continue;
    }
    ASSERT_TRUE(image.image) << c.header;
    EXPECT_EQ(texel_of(*image.image, 0, 0), c.texel) << c.header;
    EXPECT_EQ(texel_of(*image.image, 1, 0), c.texel) << c.header;  // the border
  }
}

// In a child process that may take only 256 MiB more address space: exits 0 when the file is refused
// with the load failure line.
[[noreturn]] void refused_within_256_mib(const std::filesystem::path& path) {
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlimit limit{static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + (256L << 20)), RLIM_INFINITY};
  setrlimit(RLIMIT_AS, &limit);
  const loaded image = load_printing([&](bool& hdr, std::uint32_t& components) {
    return load_stb_file(utf16(path.string()), 0, false, hdr, components);
  });
  std::exit(!image.image && image.output == with_name("ERROR: Failed to load image %s ()\n", path) ? 0 : 1);
}

// A black 1-bit PNG of 12000 x 12000 texels and a flat run-length Targa of 6000 x 6000, each some
// hundreds of kilobytes: where the process may take only 256 MiB more, each is refused by the size
// its header declares before anything is decoded, where it would have ended the process.
TEST(StbFiles, PicturesThatCannotFitInMemoryAreRefusedBeforeDecoding) {
  temp_folder folder;
  write_bytes(folder.path("flat.png"), png_of(12000, 12000, 1, 0, {}, zlib_of(std::vector<std::uint8_t>(12000 * 1501))));
  std::vector<std::uint8_t> targa = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x70, 0x17, 0x70, 0x17, 32, 8};
  for (int run = 0; run < 6000 * 6000 / 128; ++run) targa.insert(targa.end(), {0xFF, 1, 2, 3, 4});
  write_bytes(folder.path("flat.tga"), targa);
  for (const char* leaf : {"flat.png", "flat.tga"}) {
    EXPECT_EXIT(refused_within_256_mib(folder.path(leaf)), testing::ExitedWithCode(0), "") << leaf;
  }
}

}  // namespace
