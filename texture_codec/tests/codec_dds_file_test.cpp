// DDS files: byte-built legacy and DX10 fixtures for the reader, and round trips through the writer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec_dds_file.h"
#include "codec_file_test_support.h"

namespace {

using namespace texture_codec;
using namespace codec_test;

// Pixel-format flag bits the fixtures set; the reader picks a layout from these together with the
// bit count and masks.
constexpr std::uint32_t ddpf_alphapixels = 0x1, ddpf_fourcc = 0x4, ddpf_rgb = 0x40, ddpf_luminance = 0x20000;
// Header flag without which the reader ignores the depth field, as
// DepthCountsOnlyWithItsHeaderFlag shows.
constexpr std::uint32_t ddsd_depth = 0x800000;
// Four-character codes, written and compared as one little-endian 32-bit word.
constexpr std::uint32_t fourcc_dx10 = 0x30315844, fourcc_dxt1 = 0x31545844;

// Header fields of a test file; the defaults describe a 1 x 1 flat image, and data is appended
// verbatim after the header.
struct dds_fields {
  std::uint32_t flags = 0x100F;
  std::uint32_t width = 1, height = 1, depth = 0;
  std::uint32_t format_flags = 0, four_cc = 0, bit_count = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};
  bool dx10 = false;
  std::uint32_t dxgi_format = 0;
  std::vector<std::uint8_t> data;
};

// Writes the magic, the 124-byte header (height before width, pitch 0, one mip level, eleven
// reserved words, the 32-byte pixel format, caps) and, for DX10, five more words: 128 bytes of
// header, or 148.
std::vector<std::uint8_t> dds_bytes(const dds_fields& f) {
  std::vector<std::uint8_t> bytes = {'D', 'D', 'S', ' '};
  for (std::uint32_t value : {124u, f.flags, f.height, f.width, 0u, f.depth, 1u}) put_u32(bytes, value);
  for (int i = 0; i < 11; ++i) put_u32(bytes, 0);
  // DX10 forces the four-character-code flag and code, whatever format_flags and four_cc hold.
  for (std::uint32_t value : {32u, f.format_flags | (f.dx10 ? ddpf_fourcc : 0), f.dx10 ? fourcc_dx10 : f.four_cc,
                              f.bit_count, f.masks[0], f.masks[1], f.masks[2], f.masks[3]}) {
    put_u32(bytes, value);
  }
  for (std::uint32_t value : {0x1000u, 0u, 0u, 0u, 0u}) put_u32(bytes, value);
  if (f.dx10) {
    // The DXGI format comes first among the five extension words.
    for (std::uint32_t value : {f.dxgi_format, 3u, 0u, 1u, 0u}) put_u32(bytes, value);
  }
  bytes.insert(bytes.end(), f.data.begin(), f.data.end());
  return bytes;
}

// Each test gets its own temporary folder; load writes a built file and reads it back, and
// load_written reads whatever file is already there, returning the image, HDR flag, component
// count and printed output.
class DdsFile : public testing::Test {
 protected:
  loaded load(const std::string& leaf, const dds_fields& fields, bool flip = false) {
    write_bytes(folder_.path(leaf), dds_bytes(fields));
    return load_written(leaf, flip);
  }
  loaded load_written(const std::string& leaf, bool flip = false) {
    return load_printing([&](bool& hdr, std::uint32_t& components) {
      return load_dds_file(folder_.name(leaf), 1, flip, hdr, components);
    });
  }
  temp_folder folder_;
};

dds_fields legacy(std::uint32_t flags, std::uint32_t bit_count, std::vector<std::uint32_t> masks,
                  std::vector<std::uint8_t> data) {
  dds_fields f;
  f.format_flags = flags;
  f.bit_count = bit_count;
  for (int i = 0; i < 4; ++i) f.masks[i] = masks[i];
  f.data = std::move(data);
  return f;
}

TEST_F(DdsFile, ReadsTheTenLegacyLayoutsInTheirOrder) {
  const std::uint32_t rgb = ddpf_rgb, rgba = ddpf_rgb | ddpf_alphapixels, lum = ddpf_luminance;
  struct layout_case {
    dds_fields fields;
    bool is_hdr;
    std::uint32_t components;
    std::vector<std::uint16_t> texel;
  } cases[] = {
      {legacy(rgba, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {1, 2, 3, 4}), false, 4, {1, 2, 3, 4}},
      {legacy(rgba, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {1, 2, 3, 4}), false, 4, {3, 2, 1, 4}},
      // DDPF_ALPHAPIXELS with an alpha mask of 0 falls through to the layout without alpha.
      {legacy(rgba, 32, {0xFF, 0xFF00, 0xFF0000, 0}, {1, 2, 3, 4}), false, 4, {1, 2, 3, 255}},
      {legacy(rgb, 32, {0xFF0000, 0xFF00, 0xFF, 0}, {1, 2, 3, 4}), false, 4, {3, 2, 1, 255}},
      {legacy(rgb, 24, {0xFF, 0xFF00, 0xFF0000, 0}, {1, 2, 3}), false, 3, {1, 2, 3, 255}},
      {legacy(rgb, 24, {0xFF0000, 0xFF00, 0xFF, 0}, {1, 2, 3}), false, 3, {3, 2, 1, 255}},
      {legacy(rgb, 32, {0xFFFF, 0xFFFF0000, 0, 0}, {0xFF, 0xFF, 0, 0}), true, 2, {0x3C00, 0, 0, 0x3C00}},
      {legacy(lum | ddpf_alphapixels, 16, {0xFF, 0, 0, 0xFF00}, {7, 8}), false, 2, {7, 7, 7, 8}},
      {legacy(lum, 8, {0xFF, 0, 0, 0}, {7}), false, 1, {7, 7, 7, 255}},
      {legacy(lum, 16, {0xFFFF, 0, 0, 0}, {0xFF, 0xFF}), true, 1, {0x3C00, 0x3C00, 0x3C00, 0x3C00}},
  };
  // Failures are reported by layout number, counting from 1, with the reader's output.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const loaded result = load("legacy.dds", cases[i].fields);
    ASSERT_TRUE(result.image) << "layout " << i + 1 << ": " << result.output;
    EXPECT_EQ(result.is_hdr, cases[i].is_hdr) << "layout " << i + 1;
    EXPECT_EQ(result.components, cases[i].components) << "layout " << i + 1;
    EXPECT_EQ(texel_of(*result.image, 0, 0), cases[i].texel) << "layout " << i + 1;
  }
}

TEST_F(DdsFile, ReadsDx10Formats) {
  auto dx10 = [](std::uint32_t code, std::vector<std::uint8_t> data) {
    dds_fields f;
    f.dx10 = true;
    f.dxgi_format = code;
    f.data = std::move(data);
    return f;
  };
  struct dxgi_case {
    dds_fields fields;
    bool is_hdr;
    std::uint32_t components;
    std::vector<std::uint16_t> texel;
  } cases[] = {
      {dx10(2, {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0, 0x3F, 0, 0, 0, 0}), true, 4, {0x3C00, 0x4000, 0x3800, 0}},
      {dx10(6, {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0, 0x3F}), true, 3, {0x3C00, 0x4000, 0x3800, 0x3C00}},
      {dx10(10, {1, 0x7E, 2, 0, 3, 0, 4, 0x80}), true, 4, {0x7E01, 2, 3, 0x8004}},
      {dx10(35, {0xFF, 0xFF, 0, 0}), true, 2, {0x3C00, 0, 0, 0x3C00}},
      {dx10(49, {5, 6}), false, 2, {5, 6, 0, 255}},
      {dx10(61, {5}), false, 1, {5, 0, 0, 255}},
      {dx10(87, {1, 2, 3, 4}), false, 4, {3, 2, 1, 4}},
      {dx10(88, {1, 2, 3, 4}), false, 4, {3, 2, 1, 255}},
  };
  for (const dxgi_case& c : cases) {
    const loaded result = load("dx10.dds", c.fields);
    ASSERT_TRUE(result.image) << c.fields.dxgi_format << ": " << result.output;
    EXPECT_EQ(result.is_hdr, c.is_hdr) << c.fields.dxgi_format;
    EXPECT_EQ(result.components, c.components) << c.fields.dxgi_format;
    EXPECT_EQ(texel_of(*result.image, 0, 0), c.texel) << c.fields.dxgi_format;
  }
}

TEST_F(DdsFile, RefusesBadFilesWithTheirLine) {
  // The four grey data bytes fit a 1 x 1 image; each case changes one field of this base file.
  const dds_fields grey = legacy(ddpf_luminance, 8, {0xFF, 0, 0, 0}, {7, 8, 9, 10});
  auto with = [&](auto change) {
    dds_fields f = grey;
    change(f);
    return f;
  };
  struct refusal {
    dds_fields fields;
    std::size_t keep_bytes;  // 0 keeps the whole file
    const char* message;
  } cases[] = {
      {grey, 100, "Failed to read header of DDS file %s\n"},
      {with([](dds_fields& f) { f.dx10 = true; f.dxgi_format = 10; }), 140, "Failed to read header of DDS file %s\n"},
      {with([](dds_fields& f) { f.format_flags = ddpf_fourcc; f.four_cc = fourcc_dxt1; }), 0,
       "DDS file %s is compressed, not supported\n"},
      {with([](dds_fields& f) { f.format_flags = ddpf_fourcc; f.four_cc = 113; }), 0,
       "DDS file %s is compressed, not supported\n"},
      {with([](dds_fields& f) { f.dx10 = true; f.dxgi_format = 71; }), 0,
       "DDS file %s: DXGI format not supported by codec\n"},
      {with([](dds_fields& f) { f.dx10 = true; f.dxgi_format = 29; }), 0,
       "DDS file %s: DXGI format not supported by codec\n"},
      {with([](dds_fields& f) { f.dx10 = true; f.dxgi_format = 86; }), 0,
       "DDS file %s: DXGI format not supported by codec\n"},
      {with([](dds_fields& f) { f.bit_count = 16; }), 0, "DDS file %s: Non-DXGI format not supported by codec\n"},
      {with([](dds_fields& f) { f.width = 5; }), 0, "Failed to read file %s\n"},
      {with([](dds_fields& f) { f.width = 0x8000; f.height = 0x8000; }), 0, "Failed to read file %s\n"},
      {with([](dds_fields& f) { f.width = 0x10000; f.height = 0x10000; }), 0,
       "DDS file %s has unsupported image dimensions\n"},
      {with([](dds_fields& f) { f.height = 0; }), 0, "DDS file %s has unsupported image dimensions\n"},
  };
  for (const refusal& c : cases) {
    std::vector<std::uint8_t> bytes = dds_bytes(c.fields);
    if (c.keep_bytes != 0) bytes.resize(c.keep_bytes);
    write_bytes(folder_.path("bad.dds"), bytes);
    const loaded result = load_written("bad.dds");
    EXPECT_FALSE(result.image) << c.message;
    // A refused load leaves the component count at 0.
    EXPECT_EQ(result.components, 0u);
    EXPECT_EQ(result.output, with_name(c.message, folder_.path("bad.dds")));
  }

  std::vector<std::uint8_t> bad_magic = dds_bytes(grey);
  // The last byte of the magic is changed.
  bad_magic[3] = 'X';
  write_bytes(folder_.path("magic.dds"), bad_magic);
  EXPECT_EQ(load_written("magic.dds").output,
            with_name("File %s does not have a valid DDS header\n", folder_.path("magic.dds")));
  std::vector<std::uint8_t> bad_size = dds_bytes(grey);
  // Byte 4 is the low byte of the header-size word, which must be 124.
  bad_size[4] = 100;
  write_bytes(folder_.path("size.dds"), bad_size);
  EXPECT_EQ(load_written("size.dds").output,
            with_name("File %s does not have a valid DDS header\n", folder_.path("size.dds")));
  EXPECT_EQ(load_written("missing.dds").output, with_name("Failed to open file %s\n", folder_.path("missing.dds")));
}

// 64 MiB of grey bytes become a 256 MiB picture.
TEST_F(DdsFile, PictureThatCannotFitIsRefusedBeforeItsDataIsRead) {
  dds_fields f = legacy(ddpf_luminance, 8, {0xFF, 0, 0, 0}, {});
  f.width = f.height = 8192;
  // 8192 * 8192 grey bytes make 64 MiB of data and a 256 MiB picture; the sparse file reports its
  // full length without taking the disk space.
  write_sparse(folder_.path("large.dds"), dds_bytes(f), 128 + std::uint64_t{8192} * 8192);
  expect_refused_within_memory([&] { return loads_image(load_dds_file, folder_.name("large.dds")); },
                               with_name("Failed to read file %s\n", folder_.path("large.dds")));
}

TEST_F(DdsFile, DepthCountsOnlyWithItsHeaderFlag) {
  dds_fields f = legacy(ddpf_luminance, 8, {0xFF, 0, 0, 0}, {1, 2, 3, 4});
  f.depth = 4;
  // Without the flag, a depth of 4 still loads as a flat image.
  EXPECT_EQ(load("flat.dds", f).image->dim_z, 1u);
  f.flags |= ddsd_depth;
  const loaded volume = load("volume.dds", f);
  ASSERT_TRUE(volume.image);
  EXPECT_EQ(volume.image->dim_z, 4u);
  // The four data bytes become slices 0 to 3, so slice 3 holds the fourth byte, 4.
  EXPECT_EQ(texel_of(*volume.image, 0, 0, 3)[0], 4);
  EXPECT_EQ(texel_of(*volume.image, 0, 0, 4)[0], 4);  // border plane behind the last slice
}

TEST_F(DdsFile, WritesTheLayoutTheContentNeedsAndReadsItBack) {
  // Each case gives the image content together with the channel count, pixel flags, bit count,
  // header length and bytes per texel that the writer is expected to choose for it.
  struct round_trip {
    int bit_depth;
    std::uint32_t depth;
    std::vector<std::uint16_t> texel;  // of texel (0, 0); others are shades of it
    int channels;
    std::uint32_t pixel_flags;
    std::uint32_t bit_count;
    std::uint32_t header_bytes;
    std::uint32_t texel_bytes;
  } cases[] = {
      {8, 1, {9, 9, 9, 255}, 1, ddpf_luminance, 8, 128, 1},
      {8, 1, {9, 9, 9, 10}, 2, ddpf_luminance | ddpf_alphapixels, 16, 128, 2},
      {8, 1, {9, 8, 7, 255}, 3, ddpf_rgb, 24, 128, 3},
      {8, 4, {9, 8, 7, 6}, 4, ddpf_rgb | ddpf_alphapixels, 32, 128, 4},
      {16, 1, {0x3C00, 0x7E00, 0x8001, 0x3555}, 4, ddpf_fourcc, 0, 148, 8},
      {16, 4, {0x3C00, 0x3C00, 0x3C00, 0x3C00}, 4, ddpf_fourcc, 0, 148, 8},
  };
  for (const round_trip& c : cases) {
    const image_ptr image = make_image(c.bit_depth, 3, 2, c.depth, 0, [&](int x, int y, int z) {
      std::vector<std::uint16_t> texel = c.texel;
      // Only colour cases vary the first channel, to x + 2y + 4z; changing it in a grey case would
      // turn the content into colour and change the layout the writer chooses.
      if (x + y + z > 0 && c.channels > 2) texel[0] = static_cast<std::uint16_t>(x + 2 * y + 4 * z);
      return texel;
    });
    const std::string name = "round_trip.dds";
    // The writer returns the number of channels it stored.
    ASSERT_EQ(save_dds_file(*image, folder_.name(name), true), c.channels);
    const std::vector<std::uint8_t> bytes = read_bytes(folder_.path(name));
    // Header plus 3 x 2 texels per slice, e.g. 148 + 6 * 4 * 8 = 340 bytes for the 16-bit volume.
    ASSERT_EQ(bytes.size(), c.header_bytes + 6 * c.depth * c.texel_bytes);
    // The offsets follow the layout dds_bytes writes: flags at 8, pitch at 20, pixel flags at 80,
    // bit count at 88, and a word at 112 that is 0x200000 only for volumes.
    EXPECT_EQ(get_u32(bytes, 8), 0x100Fu | (c.depth > 1 ? ddsd_depth : 0));
    EXPECT_EQ(get_u32(bytes, 20), 3 * c.texel_bytes);  // pitch
    EXPECT_EQ(get_u32(bytes, 80), c.pixel_flags);
    EXPECT_EQ(get_u32(bytes, 88), c.bit_count);
    EXPECT_EQ(get_u32(bytes, 112), c.depth > 1 ? 0x200000u : 0u);
    if (c.bit_depth == 16) {
      EXPECT_EQ(get_u32(bytes, 84), fourcc_dx10);
      EXPECT_EQ(get_u32(bytes, 128), 10u);
      // In the DX10 words, the format is 10 and the word after it is 4 for a volume, 3 otherwise.
      EXPECT_EQ(get_u32(bytes, 132), c.depth > 1 ? 4u : 3u);
    }
    // Written flipped: the first file row is the image's last row.
    EXPECT_EQ(bytes[c.header_bytes], c.channels > 2 ? 2 : c.texel[0]);

    // Reading back with the flip restores the image's row order, so every texel must match the one
    // written.
    const loaded back = load_written(name, true);
    ASSERT_TRUE(back.image);
    EXPECT_EQ(back.is_hdr, c.bit_depth == 16);
    EXPECT_EQ(back.components, static_cast<std::uint32_t>(c.channels));
    for (std::uint32_t z = 0; z < c.depth; ++z) {
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) EXPECT_EQ(texel_of(*back.image, x, y, z), texel_of(*image, x, y, z));
      }
    }
  }
  const image_ptr image = make_image(8, 1, 1, 1, 0, [](int, int, int) { return std::vector<std::uint16_t>{1, 2, 3, 4}; });
  // A file in a folder that does not exist cannot be saved, and -1 is returned in place of a
  // channel count.
  EXPECT_EQ(save_dds_file(*image, folder_.name("no/such/folder.dds"), false), -1);
}

}  // namespace
