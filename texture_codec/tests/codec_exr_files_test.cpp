// OpenEXR reading: every kind of valid file loads as the format's own library reads it and as
// tinyexr's LoadEXR gave it where that was right, and hostile files are refused within bounds.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <tinyexr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codec_file_test_support.h"
#include "codec_half.h"
#include "codec_library_files.h"
#include "exr_corpus.h"

namespace {

using namespace texture_codec;
using namespace codec_test;

loaded load(const std::u16string& name) {
  return load_printing(
      [&](bool& hdr, std::uint32_t& components) { return load_exr_file(name, 0, false, hdr, components); });
}

std::u16string exr_fixture(const std::string& leaf) {
  return utf16(std::string(CODEC_FIXTURE_DIR) + "/exr/" + leaf);
}

// The first texel whose four half values differ from `expected` (4 floats a texel), or -1.
long first_difference(const astcenc_image& image, const std::vector<float>& expected) {
  for (std::size_t texel = 0; texel < expected.size() / 4; ++texel) {
    const int x = static_cast<int>(texel % image.dim_x);
    const int y = static_cast<int>(texel / image.dim_x);
    const std::vector<std::uint16_t> halves = texel_of(image, x, y);
    for (int k = 0; k < 4; ++k) {
      if (halves[k] != float_to_half(expected[4 * texel + k])) return static_cast<long>(texel);
    }
  }
  return -1;
}

// The picture that R, G, B and A take from the channels the library read.
std::vector<float> expected_rgba(const exr_channel_set& set, const std::string& path) {
  const std::map<std::string, std::vector<float>> channels = read_exr_channels(path);
  std::vector<float> rgba(std::size_t{4} * corpus_width * corpus_height);
  for (std::size_t texel = 0; texel < rgba.size() / 4; ++texel) {
    for (int k = 0; k < 4; ++k) rgba[4 * texel + k] = set.rgba_from[k] ? channels.at(set.rgba_from[k])[texel] : 1.0f;
  }
  return rgba;
}

// tinyexr turned files whose chunks are not stored top to bottom upside down (each tile, in a tiled
// file).
bool tinyexr_misreads(const exr_layout& layout) {
  return layout.order != Imf::INCREASING_Y;
}

// Renderers' layered files, subsampled channels the loader does not read, every channel type and
// compression, scanline and tiled, of one level and of several.
TEST(ExrFiles, EveryKindOfValidFileLoadsAsTheFormatsLibraryReadsIt) {
  temp_folder folder;
  for (const exr_corpus_file& file : exr_corpus()) {
    const std::string& kind = file.kind;
    const exr_channel_set& set = *file.set;
    const exr_layout& layout = *file.layout;
    const std::string path = folder.path(kind + ".exr").string();
    write_exr(path, file);
    const loaded ours = load(utf16(path));
    // tinyexr is asked only where its reading counts: it leaks what it allocated for some of the others.
    float* tiny = nullptr;
    int width = 0;
    int height = 0;
    const char* error = nullptr;
    const bool tiny_loaded = (!set.loads || set.as_tinyexr) &&
                             LoadEXR(&tiny, &width, &height, path.c_str(), &error) == TINYEXR_SUCCESS;
    const std::unique_ptr<float, decltype(&std::free)> tiny_holder(tiny, &std::free);
    FreeEXRErrorMessage(error);
    if (!set.loads) {
      EXPECT_FALSE(ours.image) << kind;
      EXPECT_FALSE(tiny_loaded) << kind;
      continue;
    }
    if (!ours.image) {
      ADD_FAILURE() << kind << " was refused";
      continue;
    }
    ASSERT_EQ(ours.image->dim_x, unsigned(corpus_width)) << kind;
    ASSERT_EQ(ours.image->dim_y, unsigned(corpus_height)) << kind;
    EXPECT_EQ(first_difference(*ours.image, expected_rgba(set, path)), -1) << kind;
    if (!tiny_loaded || !set.as_tinyexr) continue;
    ASSERT_EQ(width, corpus_width) << kind;
    ASSERT_EQ(height, corpus_height) << kind;
    const std::vector<float> tiny_rgba(tiny, tiny + std::size_t{4} * width * height);
    if (tinyexr_misreads(layout)) {
      EXPECT_NE(first_difference(*ours.image, tiny_rgba), -1) << kind;
    } else {
      EXPECT_EQ(first_difference(*ours.image, tiny_rgba), -1) << kind;
    }
  }
}

// tinyexr refused both. A file of several parts loads its first, as a reader of one part would
// read it; colour channels of fewer texels than the picture have nothing to fill the rest with.
TEST(ExrFiles, FirstOfSeveralPartsLoadsAndSubsampledColourIsRefused) {
  temp_folder folder;
  write_two_part_exr(folder.path("two_parts.exr").string());
  const loaded parts = load(folder.name("two_parts.exr"));
  ASSERT_TRUE(parts.image) << parts.output;
  ASSERT_EQ(parts.image->dim_x, 6u);
  ASSERT_EQ(parts.image->dim_y, 4u);
  for (int texel = 0; texel < 24; ++texel) {
    EXPECT_EQ(texel_of(*parts.image, texel % 6, texel / 6), std::vector<std::uint16_t>(4, float_to_half(texel * 0.5f)));
  }
  write_subsampled_exr(folder.path("subsampled.exr").string());
  const loaded subsampled = load(folder.name("subsampled.exr"));
  EXPECT_FALSE(subsampled.image);
  EXPECT_EQ(subsampled.output, with_name("ERROR: Failed to load image %s ()\n", folder.path("subsampled.exr")));
}

constexpr long child_extra_bytes = 256L << 20;

// In the child process: loads the file within 20 s and, beyond what the process holds when it starts,
// 256 MiB of address space (where no sanitizer has reserved terabytes of it already); exits 0 when
// the file loads or is refused as `loads` says and it took at most `bound` bytes more of resident
// memory at its peak.
[[noreturn]] void load_within_bounds(const std::u16string& name, bool loads, long bound) {
  alarm(20);
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlimit limit{static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + child_extra_bytes), RLIM_INFINITY};
  setrlimit(RLIMIT_AS, &limit);
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  if (!std::freopen("/dev/null", "w", stdout)) std::_Exit(2);
  bool hdr = false;
  std::uint32_t components = 0;
  const bool loaded = load_exr_file(name, 0, false, hdr, components) != nullptr;
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  std::_Exit(loaded == loads && (after.ru_maxrss - before.ru_maxrss) * 1024 <= bound ? 0 : 1);
}

void expect_bounded_load(const std::string& leaf, bool loads, long bound = child_extra_bytes) {
  EXPECT_EXIT(load_within_bounds(exr_fixture(leaf), loads, bound), testing::ExitedWithCode(0), "") << leaf;
}

// Under tinyexr these ended the caller's process (an assertion, a segmentation fault, an uncaught
// exception), read past its buffers, or took texels from beyond the end of the file; the files named
// found_ come from a sanitizer campaign against it. The chunk count of 2 billion made it zero-fill
// a 16 GB table; the library ignores that attribute in a file of one part, so the picture loads.
TEST(ExrFiles, HostileFilesAreRefusedWithinBoundsOfTimeAndMemory) {
  for (const char* leaf :
       {"tile_x_out_of_range.exr", "tile_offsets_zero_chunk_of_2_gib.exr", "uint_texel_cut_at_end_of_file.exr",
        "found_piz_read_past_buffer.exr", "found_piz_read_past_buffer_2.exr", "found_tile_count_divides_by_zero.exr",
        "found_header_read_past_end.exr", "found_rebuilt_offsets_read_past_end.exr",
        "found_offset_table_index_out_of_range.exr", "found_uncaught_out_of_range.exr",
        "type_unknown_aborts_tinyexr.exr", "type_tiled_in_scanline_file.exr", "tiles_of_8_bytes.exr",
        "tile_width_0.exr", "tile_level_mode_3.exr", "tile_larger_than_picture.exr", "tile_of_5_gib.exr"}) {
    expect_bounded_load(leaf, false);
  }
  expect_bounded_load("chunk_count_2_billion.exr", true);
}

// What a header claims is not allocated before the file has shown that it holds it: a tile of 8192 x
// 8192 texels (1 GiB as float RGBA) whose data is 14 bytes is refused before it is decoded, a picture
// of 8192 x 4096 texels in 77 kB of flat ZIP chunks, the last of them damaged, before the picture is
// allocated, and a 400-byte header of 8,388,608 scanlines (which took 134 MiB of float picture) before
// anything is allocated for them.
TEST(ExrFiles, ClaimsAreAllocatedOnlyOnceTheFileHoldsThem) {
  expect_bounded_load("one_tile_of_1_gib.exr", false);
  expect_bounded_load("large_picture_last_chunk_broken.exr", false);
  expect_bounded_load("header_claims_8388608_scanlines.exr", false, 16L << 20);
}

// A whole, valid picture of 8192 x 4096 texels in 77 kB needs 256 MiB of half-float image: a caller
// that cannot hold it hears of a failed load, before anything is decoded, and is not killed.
TEST(ExrFiles, APictureBeyondTheMemoryAvailableIsRefused) {
  temp_folder folder;
  write_flat_exr(folder.path("flat.exr").string(), 8192, 4096);
  EXPECT_EXIT(load_within_bounds(folder.name("flat.exr"), false, 16L << 20), testing::ExitedWithCode(0), "");
}

// A writer that stops before it fills in the offset table leaves it zero; the library finds the
// whole chunks behind it again, as tinyexr did, and the picture loads.
TEST(ExrFiles, WholeChunksBehindAnOffsetTableOfZerosLoad) {
  const loaded zeros = load(exr_fixture("tile_offsets_zero.exr"));
  ASSERT_TRUE(zeros.image) << zeros.output;
  ASSERT_EQ(zeros.image->dim_x, 4u);
  ASSERT_EQ(zeros.image->dim_y, 4u);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(texel_of(*zeros.image, x, y), (std::vector<std::uint16_t>{0x3800, 0x3800, 0x3800, 0x3C00}));
    }
  }
}

}  // namespace
