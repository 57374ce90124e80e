// Whole calls run as the command in memory groups of many sizes around their peak: each either
// succeeds or returns its failure result with an "ERROR: " line, never killed; in a group of 1.5
// times the peak and 64 MiB (and what a storer weighs at its worst) it succeeds.
#include <ImfRgbaFile.h>
#include <ImfTiledRgbaFile.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "codec_file_test_support.h"
#include "memory_group.h"

namespace {

using memory_test::memory_group;
using memory_test::run_result;

constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;

// Files that claim large pictures in few bytes, or hold them in a container that is cheap to write.
std::vector<std::uint8_t> png_rgba16_row(std::uint32_t width) {
  std::vector<std::uint8_t> row(1 + std::size_t{8} * width, 0x80);
  row[0] = 0;
  return codec_test::png_of(width, 1, 16, 6, {}, codec_test::zlib_of(row));
}

std::vector<std::uint8_t> png_palette(std::uint32_t width, std::uint32_t height) {
  const std::vector<std::uint8_t> rows((1 + std::size_t{width}) * height, 0);  // filter 0, index 0
  return codec_test::png_of(width, height, 8, 3, {0x20, 0x60, 0xA0}, codec_test::zlib_of(rows));
}

std::vector<std::uint8_t> png_rgba(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rows;
  for (std::uint32_t y = 0; y < height; ++y) {
    rows.push_back(0);
    for (std::uint32_t x = 0; x < width; ++x) rows.insert(rows.end(), {std::uint8_t(x), std::uint8_t(y), 90, 200});
  }
  return codec_test::png_of(width, height, 8, 6, {}, codec_test::zlib_of(rows));
}

// Constant 12x12 blocks: one void-extent block repeated.
std::vector<std::uint8_t> astc_constant(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> file = {0x13, 0xAB, 0xA1, 0x5C, 12, 12, 1};
  for (std::uint32_t size : {width, height, 1u}) {
    for (int i = 0; i < 3; ++i) file.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  }
  const std::uint8_t block[16] = {0xFC, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0x80, 0, 0x40, 0, 0x20, 0xFF, 0xFF};
  for (std::uint32_t blocks = ((width + 11) / 12) * ((height + 11) / 12); blocks > 0; --blocks) {
    file.insert(file.end(), block, block + 16);
  }
  return file;
}

// One tile as large as the picture: its loader decodes it in one piece.
void write_one_tile_exr(const std::filesystem::path& path, int size) {
  const std::vector<Imf::Rgba> texels(std::size_t(size) * size, Imf::Rgba(0.5f, 0.25f, 2.0f, 1.0f));
  Imf::TiledRgbaOutputFile file(path.c_str(), size, size, size, size, Imf::ONE_LEVEL, Imf::ROUND_DOWN,
                                Imf::WRITE_RGBA, Imf::ZIP_COMPRESSION);
  file.setFrameBuffer(texels.data(), 1, size);
  file.writeTile(0, 0);
}

struct memory_case {
  const char* name;
  const char* input;
  std::function<void(const std::filesystem::path&)> write_input;
  std::vector<std::string> words;  // after the operation's input and output
  const char* operation;
  const char* output;
  // What the call may ask for beyond 1.5 times its peak: the OpenEXR storer weighs the encoded
  // chunks and the file they are gathered into at their worst, as large as the planes.
  std::uint64_t worst_case_bytes = 0;
};

void PrintTo(const memory_case& call, std::ostream* out) {
  *out << call.name;
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  codec_test::write_bytes(path, bytes);
}

// The PNG sizes; the other pictures are small versions of large ones, which fail alike.
const memory_case memory_cases[] = {
    {"RowBuffersOfAWidePng", "wide.png", [](const auto& p) { write_file(p, png_rgba16_row(16777216)); },
     {"12x12", "-fast"}, "-cl", "out.ktx"},
    {"RowTablesOfATallPng", "tall.png", [](const auto& p) { write_file(p, png_palette(1, 16777216)); },
     {"12x12", "-fast"}, "-cl", "out.ktx"},
    {"CompressionOfALargePalettePng", "square.png", [](const auto& p) { write_file(p, png_palette(8192, 8192)); },
     {"4x4", "-fast", "-j", "4"}, "-cl", "out.astc"},
    {"AlphaWeightedCompression", "alpha.png", [](const auto& p) { write_file(p, png_rgba(4096, 4096)); },
     {"12x12", "-fast", "-a", "1", "-j", "4"}, "-cl", "out.astc"},
    {"TestStoringTarga", "test.png", [](const auto& p) { write_file(p, png_rgba(2048, 2048)); },
     {"12x12", "-fast", "-j", "4"}, "-tl", "out.tga"},
    {"DecompressionToTarga", "blocks.astc", [](const auto& p) { write_file(p, astc_constant(4096, 4096)); }, {},
     "-dl", "out.tga"},
    {"DecompressionToRadiance", "blocks.astc", [](const auto& p) { write_file(p, astc_constant(4096, 4096)); }, {},
     "-dl", "out.hdr"},
    {"DecompressionToOpenExr", "blocks.astc", [](const auto& p) { write_file(p, astc_constant(4096, 4096)); }, {},
     "-dl", "out.exr", std::uint64_t{16} * 4096 * 4096},
    {"OpenExrOfOneTile", "tile.exr", [](const auto& p) { write_one_tile_exr(p, 2048); }, {"12x12", "-fast"}, "-ch",
     "out.astc"},
};

class MemoryGroupSweep : public testing::TestWithParam<memory_case> {
 protected:
  // A folder in the build tree, not under /tmp: a file written to a memory file system would stay
  // charged to the group.
  void SetUp() override {
    folder_ = std::filesystem::current_path() / ("memory_group_" + std::string(GetParam().name));
    std::filesystem::create_directories(folder_);
    GetParam().write_input(folder_ / GetParam().input);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::vector<std::string> command() const {
    std::vector<std::string> words = {CODEC_RUNNER, GetParam().operation, (folder_ / GetParam().input).string(),
                                      (folder_ / GetParam().output).string()};
    words.insert(words.end(), GetParam().words.begin(), GetParam().words.end());
    words.push_back("-silent");
    return words;
  }

  std::filesystem::path folder_;
};

std::string describe(std::uint64_t limit, const run_result& result) {
  return "in " + std::to_string(limit / mebibyte) + " MiB: " + (result.exited ? "exit " : "signal ") +
         std::to_string(result.code) + "\n" + result.output;
}

TEST_P(MemoryGroupSweep, EveryLimitGivesSuccessOrARefusal) {
  std::string why_not;
  std::optional<memory_group> unlimited = memory_group::make(0, why_not);
  if (!unlimited) GTEST_SKIP() << "no memory group to run in: " << why_not;
  const run_result free_run = unlimited->run(command());
  ASSERT_TRUE(free_run.exited && free_run.code == 0) << describe(0, free_run);
  const std::uint64_t peak = unlimited->peak_bytes();
  unlimited.reset();

  // Evenly from a group that holds little more than the loaded program to the peak, and closely
  // below the peak, where a step that counts what it adds but not what is held would be let in.
  const std::uint64_t roomy = peak + peak / 2 + 64 * mebibyte + GetParam().worst_case_bytes;
  std::set<std::uint64_t> limits = {roomy};
  for (int step = 1; step <= 10; ++step) limits.insert(peak * step / 10 + 8 * mebibyte);
  for (std::uint64_t below : {2, 4, 8, 16, 32}) limits.insert(peak - std::min(peak / 2, below * mebibyte));
  for (std::uint64_t limit : limits) {
    const std::optional<memory_group> group = memory_group::make(limit, why_not);
    ASSERT_TRUE(group) << why_not;
    const run_result result = group->run(command());
    EXPECT_TRUE(result.exited) << describe(limit, result);
    if (!result.exited) continue;
    if (limit == roomy) {
      EXPECT_EQ(result.code, 0) << describe(limit, result);
    } else {
      EXPECT_TRUE(result.code == 0 || (result.code == 1 && result.output.find("ERROR: ") != std::string::npos))
          << describe(limit, result);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, MemoryGroupSweep, testing::ValuesIn(memory_cases),
                         [](const testing::TestParamInfo<memory_case>& info) { return info.param.name; });

}  // namespace
