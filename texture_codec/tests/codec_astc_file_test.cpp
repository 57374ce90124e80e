// ".astc" files: hand-made fixtures for every reader error, and write-then-read round trips.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>

#include "codec_astc_file.h"
#include "codec_file_test_support.h"
#include "portability_text.h"

namespace {

using namespace texture_codec;

std::u16string utf16(const std::string& text) {
  return portability::utf8_to_utf16(text.data(), text.size());
}

// Fixture files live in the astc folder under CODEC_FIXTURE_DIR and are passed to the reader as
// UTF-16 names.
std::u16string fixture(const std::string& leaf) {
  return utf16(std::string(CODEC_FIXTURE_DIR) + "/astc/" + leaf);
}

std::filesystem::path temp_path(const std::string& leaf) {
  // The process id in the name keeps test processes that run at the same time from sharing one
  // temporary file.
  return std::filesystem::temp_directory_path() / ("codec_astc_" + std::to_string(::getpid()) + "_" + leaf);
}

// Pairs the reader's return code with everything it printed, since the reader reports its errors
// on stdout.
struct read_capture {
  int result;
  std::string output;
};

read_capture read_file(const std::u16string& name, compressed_image& out) {
  testing::internal::CaptureStdout();
  const int result = read_astc_file(name, out);
  return {result, testing::internal::GetCapturedStdout()};
}

struct refusal_case {
  const char* fixture;
  const char* message;  // with %s standing for the file name
};

TEST(ReadAstcFile, RefusesBadFilesWithTheirLineAndLeavesTheRecord) {
  // Each case pairs a fixture with the one line its refusal must print; a missing file and a
  // folder both fail at open, while truncated or impossible files fail later with a read or
  // corrupt line.
  const refusal_case cases[] = {
      {"does_not_exist.astc", "ERROR: File open failed '%s'\n"},
      {".", "ERROR: File open failed '%s'\n"},  // a folder
      {"short_header.astc", "ERROR: File read failed '%s'\n"},
      {"wrong_magic.astc", "ERROR: File not recognized '%s'\n"},
      {"zero_height.astc", "ERROR: File corrupt '%s'\n"},
      {"payload_one_byte_short.astc", "ERROR: File read failed '%s'\n"},
      {"block_count_overflows.astc", "ERROR: File corrupt '%s'\n"},
      {"payload_exactly_4gib.astc", "ERROR: File corrupt '%s'\n"},
      {"promises_4gib_holds_16.astc", "ERROR: File read failed '%s'\n"},
  };
  for (const refusal_case& c : cases) {
    const std::u16string name = fixture(c.fixture);
    compressed_image record{};
    // 77 is a sentinel: finding it unchanged afterwards shows that a refused read left the record
    // as it was.
    record.block_x = 77;
    const read_capture read = read_file(name, record);
    std::string expected = c.message;
    // The expected line gets the file's name in UTF-8 in place of %s, which is how the reader
    // prints it.
    expected.replace(expected.find("%s"), 2, portability::utf16_to_utf8(name));
    EXPECT_EQ(read.result, 1) << c.fixture;
    EXPECT_EQ(read.output, expected) << c.fixture;
    EXPECT_EQ(record.block_x, 77u) << c.fixture;
    // A refusal must also leave the record without a payload buffer.
    EXPECT_FALSE(record.data) << c.fixture;
  }
}

// 64 MiB of 4 x 4 blocks hold a picture of 256 MiB, which the blocks are read only to become.
TEST(ReadAstcFile, PictureThatCannotFitIsRefusedBeforeItsPayloadIsRead) {
  const codec_test::temp_folder folder;
  const std::vector<std::uint8_t> header = {0x13, 0xAB, 0xA1, 0x5C, 4, 4, 1, 0, 0x20, 0, 0, 0x20, 0, 1, 0, 0};
  // A sparse file with a 16-byte header and a nominal 2048 * 2048 blocks of 16 bytes, 64 MiB,
  // which takes little disk space; the reader must refuse it with a read failure, within the
  // memory check, before it would hold the whole picture.
  codec_test::write_sparse(folder.path("large.astc"), header, 16 + std::uint64_t{2048} * 2048 * 16);
  codec_test::expect_refused_within_memory(
      [&] {
        compressed_image record{};
        // The lambda reports whether the read succeeded, so the helper can tell a refusal from a
        // load.
        return read_astc_file(folder.name("large.astc"), record) == 0;
      },
      codec_test::with_name("ERROR: File read failed '%s'\n", folder.path("large.astc")));
}

// Expected block size, image size and payload length for one fixture the reader must accept.
struct accept_case {
  const char* fixture;
  std::uint32_t block[3], dim[3];
  std::uint64_t payload;
};

TEST(ReadAstcFile, ReadsHeaderAndPayload) {
  // Payloads are 16 bytes per rounded-up block: 3 x 2 x 1 in 1 x 1 x 1 blocks gives 6 blocks, 96
  // bytes; 13 x 7 x 6 in 6 x 6 x 6 blocks gives 3 * 2 * 1 = 6 blocks, also 96; the fixture with
  // extra bytes still yields only its 4624.
  const accept_case cases[] = {
      {"block_bytes_000.astc", {1, 1, 1}, {3, 2, 1}, 96},
      {"block_bytes_110.astc", {1, 1, 1}, {3, 2, 1}, 96},
      {"payload_with_extra_bytes.astc", {6, 6, 1}, {100, 100, 1}, 4624},  // 17 x 17 partial blocks
      {"3d_6x6x6.astc", {6, 6, 6}, {13, 7, 6}, 96},
  };
  for (const accept_case& c : cases) {
    compressed_image record{};
    const read_capture read = read_file(fixture(c.fixture), record);
    ASSERT_EQ(read.result, 0) << c.fixture;
    EXPECT_EQ(read.output, "") << c.fixture;
    EXPECT_EQ(record.block_x, c.block[0]);
    EXPECT_EQ(record.block_y, c.block[1]);
    EXPECT_EQ(record.block_z, c.block[2]);
    EXPECT_EQ(record.dim_x, c.dim[0]);
    EXPECT_EQ(record.dim_y, c.dim[1]);
    EXPECT_EQ(record.dim_z, c.dim[2]);
    ASSERT_EQ(record.data_len, c.payload) << c.fixture;
    // The fixtures' payload byte i is (7i + 3) mod 256.
    EXPECT_EQ(record.data[0], 3);
    // The cast reduces modulo 256: for a 96-byte payload, 95 * 7 + 3 = 668 gives 156.
    EXPECT_EQ(record.data[c.payload - 1], static_cast<std::uint8_t>((c.payload - 1) * 7 + 3));
  }
}

compressed_image make_record(std::uint32_t bx, std::uint32_t by, std::uint32_t bz, std::uint32_t x, std::uint32_t y,
                             std::uint32_t z) {
  // Same rounded-up block count as the reader's; each block takes 16 bytes, and the bytes are
  // filled with i * 13 modulo 256 so a shifted or misplaced byte would show.
  const std::uint64_t blocks = std::uint64_t{(x + bx - 1) / bx} * ((y + by - 1) / by) * ((z + bz - 1) / bz);
  compressed_image record{bx, by, bz, x, y, z, std::make_unique<std::uint8_t[]>(blocks * 16), blocks * 16};
  for (std::uint64_t i = 0; i < record.data_len; ++i) record.data[i] = static_cast<std::uint8_t>(i * 13);
  return record;
}

TEST(WriteAstcFile, RoundTripsThroughAUtf16Name) {
  // The 255 x 1 x 1 record is 16777215 = 255 * 65793 texels wide, the widest the size check below
  // accepts, since 16777216 is refused; the 12 x 12 block over a 1 x 1 image is a single partial
  // block.
  const compressed_image records[] = {
      make_record(4, 4, 1, 256, 256, 1),
      make_record(6, 6, 6, 13, 7, 6),
      make_record(255, 1, 1, 16777215, 1, 1),
      make_record(12, 12, 1, 1, 1, 1),
  };
  // The leaf holds non-ASCII UTF-8 bytes, so the name goes through UTF-16 and back with characters
  // outside ASCII.
  const std::filesystem::path path = temp_path("\xC3\xA9t\xC3\xA9.astc");
  const std::u16string name = utf16(path.string());
  for (const compressed_image& written : records) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(write_astc_file(written, name), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The written file is the 16-byte header plus exactly the payload.
    EXPECT_EQ(std::filesystem::file_size(path), 16 + written.data_len);

    compressed_image read{};
    // Every record is written to the same path, so each write replaces the file left by the one
    // before.
    ASSERT_EQ(read_file(name, read).result, 0);
    EXPECT_EQ(std::tie(read.block_x, read.block_y, read.block_z, read.dim_x, read.dim_y, read.dim_z, read.data_len),
              std::tie(written.block_x, written.block_y, written.block_z, written.dim_x, written.dim_y,
                       written.dim_z, written.data_len));
    EXPECT_TRUE(std::equal(read.data.get(), read.data.get() + read.data_len, written.data.get()));
  }
  // 256 / 4 = 64 blocks per side, 4096 blocks of 16 bytes = 65536, plus the header gives 65552.
  EXPECT_EQ(records[0].data_len + 16, 65552u);
  std::filesystem::remove(path);
}

TEST(WriteAstcFile, RefusesUnopenableFilesAndSizesTheHeaderCannotHold) {
  const compressed_image record = make_record(4, 4, 1, 4, 4, 1);
  // The parent folder does not exist, so opening for writing fails.
  const std::u16string missing_folder = utf16(temp_path("no_such_folder/out.astc").string());
  testing::internal::CaptureStdout();
  EXPECT_EQ(write_astc_file(record, missing_folder), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: File open failed '" + portability::utf16_to_utf8(missing_folder) + "'\n");

  compressed_image too_wide = make_record(4, 4, 1, 4, 4, 1);
  // 16777216 is one past the widest width accepted above.
  too_wide.dim_x = 16777216;
  const std::filesystem::path path = temp_path("too_wide.astc");
  testing::internal::CaptureStdout();
  EXPECT_EQ(write_astc_file(too_wide, utf16(path.string())), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: Image size does not fit the .astc header '" + path.string() + "'\n");
  // The size is refused before any file is created.
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
