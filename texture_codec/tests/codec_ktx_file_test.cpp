// KTX files: byte-built fixtures for the readers, and round trips through both writers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec_file_test_support.h"
#include "codec_ktx_file.h"

namespace {

using namespace texture_codec;
using namespace codec_test;

// GL type codes the fixtures put in the glType field; the readers map each supported one to bytes,
// half floats or floats.
constexpr std::uint32_t gl_unsigned_byte = 0x1401, gl_unsigned_short = 0x1403, gl_half_float = 0x140B,
                        gl_float = 0x1406;
constexpr std::uint32_t gl_rgb = 0x1907, gl_rgba = 0x1908, gl_bgra = 0x80E1, gl_luminance = 0x1909;

// Fields of a KTX header in file order, with defaults for a 1x1 byte RGBA 2D texture: zero depth
// and zero array elements mean a plain 2D image. image_size stays 0 unless a test sets it, and it
// is never derived from the other fields, so tests can make it disagree on purpose.
struct ktx_fields {
  std::uint32_t gl_type = gl_unsigned_byte;
  std::uint32_t gl_type_size = 1;
  std::uint32_t gl_format = gl_rgba;
  std::uint32_t gl_internal_format = gl_rgba;
  std::uint32_t gl_base_internal_format = gl_rgba;
  std::uint32_t width = 1, height = 1, depth = 0;
  std::uint32_t array_elements = 0, faces = 1, mip_levels = 1;
  std::vector<std::uint8_t> key_values;
  std::uint32_t image_size = 0;
  std::vector<std::uint8_t> data;  // written as given, after imageSize
  bool big_endian = false;
};

// Builds a file byte by byte. The 12 identifier bytes are followed by thirteen 32-bit fields, from
// the endianness marker to the key-value byte count. That makes 64 header bytes, so with no key
// values imageSize sits at offset 64 and data starts at 68.
std::vector<std::uint8_t> ktx_bytes(const ktx_fields& f) {
  std::vector<std::uint8_t> bytes = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
  for (std::uint32_t value :
       {0x04030201u, f.gl_type, f.gl_type_size, f.gl_format, f.gl_internal_format, f.gl_base_internal_format, f.width,
        f.height, f.depth, f.array_elements, f.faces, f.mip_levels, static_cast<std::uint32_t>(f.key_values.size())}) {
    // Every field, the marker included, is written in the chosen byte order. A big-endian fixture
    // therefore stores 0x04030201 reversed, as a file written on such a machine would.
    put_u32(bytes, value, f.big_endian);
  }
  // The key-value count comes from the vector's size, so any block, even one whose length is not a
  // multiple of four, is written as given.
  bytes.insert(bytes.end(), f.key_values.begin(), f.key_values.end());
  // imageSize is written in the header's byte order. The data after it is appended raw, so a
  // byte-swapped file's byte texels stay in stored order.
  put_u32(bytes, f.image_size, f.big_endian);
  bytes.insert(bytes.end(), f.data.begin(), f.data.end());
  return bytes;
}

// Forwards the border width (pad) and the vertical flip to the uncompressed reader, and keeps what
// it printed together with the image, hdr flag and component count.
loaded load(const std::u16string& name, std::uint32_t pad = 0, bool flip = false) {
  return load_printing(
      [&](bool& hdr, std::uint32_t& components) { return load_ktx_file(name, pad, flip, hdr, components); });
}

// Each test writes its fixtures into its own temp_folder. write() returns the UTF-16 name the
// loaders take, while folder_.path() gives the path that appears in printed messages.
class KtxFile : public testing::Test {
 protected:
  std::u16string write(const std::string& leaf, const ktx_fields& fields) {
    write_bytes(folder_.path(leaf), ktx_bytes(fields));
    return folder_.name(leaf);
  }
  temp_folder folder_;
};

TEST_F(KtxFile, BigEndianShortsLoadLikeTheirLittleEndianTwin) {
  ktx_fields little;
  little.gl_type = gl_unsigned_short;
  little.gl_type_size = 2;
  little.width = 2;
  little.image_size = 16;
  // Two texels of four 16-bit components make the 16 bytes named by image_size.
  for (std::uint16_t value : {65535, 0, 32768, 65535, 0, 65535, 1000, 0}) put_u16(little.data, value);
  ktx_fields big = little;
  big.big_endian = true;
  big.data.clear();
  // Same values as the little-endian twin, but each short is written big-endian, so only the byte
  // order differs.
  for (std::uint16_t value : {65535, 0, 32768, 65535, 0, 65535, 1000, 0}) put_u16(big.data, value, true);

  const loaded a = load(write("little.ktx", little));
  const loaded b = load(write("big.ktx", big));
  ASSERT_TRUE(a.image && b.image);
  EXPECT_TRUE(a.is_hdr);
  EXPECT_EQ(a.components, 4u);
  // Unsigned shorts become half floats scaled to 0..1. For example, 65535 gives 0x3C00 (1.0), and
  // 32768, about 0.50001, rounds to 0x3800 (0.5).
  EXPECT_EQ(texel_of(*a.image, 0, 0), (std::vector<std::uint16_t>{0x3C00, 0, 0x3800, 0x3C00}));
  for (int x = 0; x < 2; ++x) EXPECT_EQ(texel_of(*a.image, x, 0), texel_of(*b.image, x, 0));
}

TEST_F(KtxFile, ByteSwappedHeaderLeavesByteTexelsAsStored) {
  ktx_fields f;
  f.big_endian = true;
  f.gl_format = gl_rgb;
  f.image_size = 3;
  // With glFormat RGB, three bytes make one texel. The fourth byte lies past imageSize and never
  // reaches a texel.
  f.data = {10, 20, 30, 0};
  const loaded result = load(write("big_bytes.ktx", f));
  ASSERT_TRUE(result.image);
  EXPECT_FALSE(result.is_hdr);
  EXPECT_EQ(result.components, 3u);
  // A missing alpha channel reads as 255.
  EXPECT_EQ(texel_of(*result.image, 0, 0), (std::vector<std::uint16_t>{10, 20, 30, 255}));
}

TEST_F(KtxFile, FloatBgraBecomesHalfRgba) {
  ktx_fields f;
  f.gl_type = gl_float;
  f.gl_type_size = 4;
  f.gl_format = gl_bgra;
  f.image_size = 16;
  // Stored as B=1, G=2, R=.5, A=3. After swapping red and blue and converting to half, this gives
  // R=.5 (0x3800), G=2 (0x4000), B=1 (0x3C00) and A=3 (0x4200).
  for (std::uint32_t bits : {0x3F800000u, 0x40000000u, 0x3F000000u, 0x40400000u}) put_u32(f.data, bits);  // 1, 2, .5, 3
  const loaded result = load(write("bgra.ktx", f));
  ASSERT_TRUE(result.image);
  EXPECT_EQ(texel_of(*result.image, 0, 0), (std::vector<std::uint16_t>{0x3800, 0x4000, 0x3C00, 0x4200}));
}

TEST_F(KtxFile, FlipPutsFileRowZeroIntoTheLastInteriorRowAndFillsTheBorder) {
  ktx_fields f;
  f.gl_format = gl_luminance;
  f.width = 2;
  f.height = 3;
  f.image_size = 6;
  // Three luminance rows of two bytes. The six counted bytes are followed by two zeros that bring
  // the data to eight.
  f.data = {1, 2, 3, 4, 5, 6, 0, 0};
  const loaded plain = load(write("rows.ktx", f), 1, false);
  // Reads the same file again, this time flipped, with a one-texel border.
  const loaded flipped = load(folder_.name("rows.ktx"), 1, true);
  ASSERT_TRUE(plain.image && flipped.image);
  EXPECT_EQ(texel_of(*plain.image, 0, 0)[0], 1);
  // With height 3, file row 0 lands on row 2 after the flip. Row 0 then holds file row 2, which is
  // {5, 6}, so texel (1, 0) is 6 and the corner (0, 0) is 5.
  EXPECT_EQ(texel_of(*flipped.image, 0, 2)[0], 1);
  EXPECT_EQ(texel_of(*flipped.image, 1, 0)[0], 6);
  EXPECT_EQ(texel_of(*flipped.image, -1, -1)[0], 5);  // corner of the border repeats the corner texel
}

// Byte RGBA without border or flip is taken over as stored; the bordered load converts row by row.
TEST_F(KtxFile, ByteRgbaVolumeLoadsTheSameWithAndWithoutBorder) {
  ktx_fields f;
  f.width = 3;
  f.height = 2;
  f.depth = 2;
  // 3 x 2 x 2 texels of four bytes each make 48 bytes.
  f.image_size = 48;
  for (int i = 0; i < 48; ++i) f.data.push_back(static_cast<std::uint8_t>(i + 1));
  const loaded plain = load(write("volume.ktx", f));
  const loaded bordered = load(folder_.name("volume.ktx"), 1);
  ASSERT_TRUE(plain.image && bordered.image);
  EXPECT_EQ(plain.image->dim_pad, 0u);
  EXPECT_EQ(plain.components, 4u);
  // With no border, row pointers index straight into the stored bytes. Slice 1, row 1 begins (1 *
  // 2 + 1) * 3 * 4 = 36 bytes after slice 0, row 0.
  EXPECT_EQ(plain.image->data[1][1], static_cast<std::uint8_t*>(plain.image->data[0][0]) + 36);
  for (int z = 0; z < 2; ++z) {
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        std::vector<std::uint16_t> file_texel;
        // Byte offset of texel (x, y, z) in the file is 4 * (x + 3 * (y + 2 * z)). The fixture's
        // bytes count up from 1, so each component equals that offset plus c plus 1.
        for (int c = 0; c < 4; ++c) file_texel.push_back(static_cast<std::uint16_t>(1 + c + 4 * (x + 3 * (y + 2 * z))));
        EXPECT_EQ(texel_of(*plain.image, x, y, z), file_texel);
        EXPECT_EQ(texel_of(*bordered.image, x, y, z), texel_of(*plain.image, x, y, z));
      }
    }
  }
}

TEST_F(KtxFile, ZeroHeightAndDepthReadAsOne) {
  ktx_fields f;
  // Default depth is already 0, so both height and depth are zero here.
  f.height = 0;
  f.image_size = 4;
  f.data = {1, 2, 3, 4};
  const loaded result = load(write("flat.ktx", f));
  ASSERT_TRUE(result.image);
  EXPECT_EQ(result.image->dim_y, 1u);
  EXPECT_EQ(result.image->dim_z, 1u);
}

TEST_F(KtxFile, WarnsOfLevelsLayersAndFacesAndReadsOnlyTheFirst) {
  ktx_fields cube;
  cube.faces = 6;
  cube.image_size = 4;
  // Only the first face's four bytes and four 9s follow, far short of six faces, yet the load
  // succeeds because only the first image is read.
  cube.data = {1, 2, 3, 4, 9, 9, 9, 9};
  const std::u16string cube_name = write("cube.ktx", cube);
  const loaded cube_result = load(cube_name);
  EXPECT_TRUE(cube_result.image);
  EXPECT_EQ(cube_result.output, with_name("WARNING: KTX file %s contains a cubemap with 6 faces; only the first one "
                                          "will be encoded.\n", folder_.path("cube.ktx")));

  ktx_fields mips = cube;
  mips.faces = 1;
  mips.mip_levels = 2;
  const loaded mip_result = load(write("mips.ktx", mips));
  ASSERT_TRUE(mip_result.image);
  // The second level's bytes, the 9s, never show up in the first level's texels.
  EXPECT_EQ(texel_of(*mip_result.image, 0, 0), (std::vector<std::uint16_t>{1, 2, 3, 4}));
  EXPECT_EQ(mip_result.output, with_name("WARNING: KTX file %s has 2 mipmap levels; only the first one will be "
                                         "encoded.\n", folder_.path("mips.ktx")));

  ktx_fields array = cube;
  array.faces = 1;
  array.array_elements = 2;
  // For an array, imageSize counts every layer: 2 layers of 4 bytes.
  array.image_size = 8;
  const loaded array_result = load(write("array.ktx", array));
  ASSERT_TRUE(array_result.image);
  EXPECT_EQ(texel_of(*array_result.image, 0, 0), (std::vector<std::uint16_t>{1, 2, 3, 4}));
  EXPECT_EQ(array_result.output, with_name("WARNING: KTX file %s contains a texture array with 2 layers; only the "
                                           "first one will be encoded.\n", folder_.path("array.ktx")));
}

// KTX 1.1 pads every row to 4 bytes; files whose imageSize counts packed rows load as they always did.
TEST_F(KtxFile, ReadsRowsPaddedToFourBytesWhenImageSizeCountsThem) {
  // An RGB row of width 3 is 9 bytes, packed. Padded to a multiple of four it is 12, with the
  // three 0xEE bytes as the padding.
  const std::vector<std::uint8_t> row0 = {1, 2, 3, 4, 5, 6, 7, 8, 9}, row1 = {11, 12, 13, 14, 15, 16, 17, 18, 19};
  const auto rgb8 = [](std::uint32_t layers, std::initializer_list<std::vector<std::uint8_t>> parts) {
    ktx_fields f;
    f.gl_format = gl_rgb;
    f.width = 3;
    f.height = 2;
    f.array_elements = layers;
    for (const std::vector<std::uint8_t>& part : parts) f.data.insert(f.data.end(), part.begin(), part.end());
    // imageSize counts every layer. Packed is 18 bytes, padded 24, the padded array 3 x 24 = 72
    // and the packed array 2 x 18 = 36. The reader tells packed rows from padded ones by which of
    // these the size matches.
    f.image_size = static_cast<std::uint32_t>(f.data.size());
    return f;
  };
  const std::vector<std::uint8_t> pad = {0xEE, 0xEE, 0xEE};
  const struct {
    const char* leaf;
    ktx_fields fields;
  } cases[] = {
      {"packed.ktx", rgb8(0, {row0, row1})},
      {"padded.ktx", rgb8(0, {row0, pad, row1, pad})},
      {"padded_array.ktx", rgb8(3, {row0, pad, row1, pad, row1, pad, row0, pad, row0, pad, row0, pad})},
      {"packed_array.ktx", rgb8(2, {row0, row1, row1, row0})},
  };
  for (const auto& c : cases) {
    // Loaded flipped with a border, so file row 0 ends up at y = 1 and file row 1 at y = 0. Pad
    // bytes must never appear in a texel, and only the first layer is read.
    const loaded result = load(write(c.leaf, c.fields), 1, true);
    ASSERT_TRUE(result.image) << c.leaf << ": " << result.output;
    EXPECT_EQ(texel_of(*result.image, 0, 1), (std::vector<std::uint16_t>{1, 2, 3, 255})) << c.leaf;
    EXPECT_EQ(texel_of(*result.image, 2, 1), (std::vector<std::uint16_t>{7, 8, 9, 255})) << c.leaf;
    EXPECT_EQ(texel_of(*result.image, 0, 0), (std::vector<std::uint16_t>{11, 12, 13, 255})) << c.leaf;
    EXPECT_EQ(texel_of(*result.image, 2, 0), (std::vector<std::uint16_t>{17, 18, 19, 255})) << c.leaf;
  }
}

// Counts and sizes are unsigned in the file and printed so.
TEST_F(KtxFile, PrintsLargeCountsUnsigned) {
  ktx_fields f;
  // Each value has its top bit set, so it would print negative if treated as signed. 0x90000000
  // prints as 2415919104.
  f.mip_levels = 0x80000001;
  f.array_elements = 0xFFFFFFFF;
  f.image_size = 0x90000000;
  f.data = {1, 2, 3, 4};
  const loaded result = load(write("counts.ktx", f));
  // The size check fails after both warnings, since one 1x1 RGBA layer is 4 bytes. The image is
  // refused.
  EXPECT_FALSE(result.image);
  const std::string name = folder_.path("counts.ktx").string();
  EXPECT_EQ(result.output,
            "WARNING: KTX file " + name + " has 2147483649 mipmap levels; only the first one will be encoded.\n"
            "WARNING: KTX file " + name + " contains a texture array with 4294967295 layers; only the first one "
            "will be encoded.\n" + name + ": KTX file inconsistency: computed surface size is 4 bytes, but specified "
            "size is 2415919104 bytes\n");
}

TEST_F(KtxFile, RefusesBadFilesWithTheirLine) {
  // keep_bytes cuts the file at a byte count before it is written. 68 keeps the 64 header bytes
  // and four bytes more.
  struct refusal {
    const char* leaf;
    ktx_fields fields;
    std::size_t keep_bytes;  // 0 keeps the whole file
    const char* message;
  };
  auto with = [](auto change) {
    ktx_fields f;
    f.image_size = 4;
    f.data = {1, 2, 3, 4};
    change(f);
    return f;
  };
  // Notes on the cases. A zero glType marks compressed data. RGB 3x2 with imageSize 20 matches
  // neither 18 packed nor 24 padded. With 4 key-value bytes, a 68-byte cut loses imageSize. With
  // 8, the cut falls inside the key-value block. 0x10000 squared times 4 is 2^34, which does not
  // fit 32 bits. In lying_size the dimensions agree with imageSize, but the file holds only 4
  // bytes.
  const refusal cases[] = {
      {"compressed.ktx", with([](ktx_fields& f) { f.gl_type = 0; }), 0,
       "File %s appears to be compressed, not supported as input\n"},
      {"format.ktx", with([](ktx_fields& f) { f.gl_format = 0x1234; f.gl_type = 0x5678; }), 0,
       "KTX file %s has unsupported GL format\n"},
      {"type.ktx", with([](ktx_fields& f) { f.gl_type = 0x1400; }), 0, "KTX file %s has unsupported GL type\n"},
      {"rows_neither_packed_nor_padded.ktx", with([](ktx_fields& f) {
         f.gl_format = gl_rgb; f.width = 3; f.height = 2; f.image_size = 20; f.data.assign(20, 0); }), 0,
       "%s: KTX file inconsistency: computed surface size is 18 bytes, but specified size is 20 bytes\n"},
      {"array_size_of_other_layers.ktx", with([](ktx_fields& f) { f.array_elements = 3; f.image_size = 8; }), 0,
       "WARNING: KTX file %s contains a texture array with 3 layers; only the first one will be encoded.\n"
       "%s: KTX file inconsistency: computed surface size is 4 bytes, but specified size is 8 bytes\n"},
      {"short_data.ktx", with([](ktx_fields& f) { f.data.pop_back(); }), 0, "Failed to read file %s\n"},
      {"no_image_size.ktx", with([](ktx_fields& f) { f.key_values.assign(4, 0); }), 68,
       "Failed to read header of KTX file %s\n"},
      {"key_values_past_end.ktx", with([](ktx_fields& f) { f.key_values.assign(8, 0); }), 68,
       "Failed to read header of KTX file %s\n"},
      {"overflowing_size.ktx", with([](ktx_fields& f) { f.width = 0x10000; f.height = 0x10000; f.image_size = 0; }), 0,
       "KTX file %s has unsupported image dimensions\n"},
      {"zero_width.ktx", with([](ktx_fields& f) { f.width = 0; f.image_size = 0; }), 0,
       "KTX file %s has unsupported image dimensions\n"},
      {"lying_size.ktx", with([](ktx_fields& f) { f.width = 0x4000; f.height = 0x4000; f.image_size = 0x40000000; }),
       0, "Failed to read file %s\n"},
  };
  for (const refusal& c : cases) {
    std::vector<std::uint8_t> bytes = ktx_bytes(c.fields);
    if (c.keep_bytes != 0) bytes.resize(c.keep_bytes);
    write_bytes(folder_.path(c.leaf), bytes);
    // Seeded with values a load would not produce, to show that a refused load leaves both outputs
    // untouched.
    bool hdr = true;
    std::uint32_t components = 99;
    image_ptr image;
    const std::string output =
        printed([&] { image = load_ktx_file(folder_.name(c.leaf), 0, false, hdr, components); });
    EXPECT_FALSE(image) << c.leaf;
    EXPECT_TRUE(hdr) << c.leaf;
    EXPECT_EQ(components, 99u) << c.leaf;
    EXPECT_EQ(output, with_name(c.message, folder_.path(c.leaf))) << c.leaf;
  }
}

TEST_F(KtxFile, HeaderIntakeFailuresOfBothReaders) {
  std::vector<std::uint8_t> valid = ktx_bytes(ktx_fields{});
  // One byte short of the 64-byte header.
  std::vector<std::uint8_t> short_header(valid.begin(), valid.begin() + 63);
  std::vector<std::uint8_t> bad_identifier = valid;
  bad_identifier[5] = '2';
  std::vector<std::uint8_t> bad_endianness = valid;
  // Byte 12 is the first byte of the endianness marker. Changing it leaves a value that is neither
  // byte order of 0x04030201.
  bad_endianness[12] = 0x02;
  write_bytes(folder_.path("short.ktx"), short_header);
  write_bytes(folder_.path("identifier.ktx"), bad_identifier);
  write_bytes(folder_.path("endianness.ktx"), bad_endianness);
  struct intake {
    const char* leaf;
    const char* uncompressed;
    const char* astc;
  } cases[] = {
      {"missing.ktx", "Failed to open file %s\n", "Failed to open file %s\n"},
      {"short.ktx", "Failed to read header of KTX file %s\n", "Failed to read header from %s\n"},
      {"identifier.ktx", "File %s does not have a valid KTX header\n", "File %s does not have a valid KTX header\n"},
      {"endianness.ktx", "File %s does not have a valid KTX header\n", "File %s does not have a valid KTX header\n"},
  };
  for (const intake& c : cases) {
    EXPECT_EQ(load(folder_.name(c.leaf)).output, with_name(c.uncompressed, folder_.path(c.leaf)));
    bool srgb = false;
    compressed_image record{};
    std::string output;
    output = printed([&] { EXPECT_EQ(load_ktx_astc_file(folder_.name(c.leaf), srgb, record), 1); });
    EXPECT_EQ(output, with_name(c.astc, folder_.path(c.leaf)));
    EXPECT_FALSE(record.data);
  }
}

TEST_F(KtxFile, SavesGreyBytesAsLuminanceWithRowPadding) {
  // Red, green and blue are equal in every texel, so the writer stores one luminance byte per
  // texel. Texel (x, y) holds 10 * y + x.
  const image_ptr image = make_image(8, 5, 3, 1, 0, [](int x, int y, int) {
    const std::uint16_t v = static_cast<std::uint16_t>(10 * y + x);
    return std::vector<std::uint16_t>{v, v, v, 255};
  });
  EXPECT_EQ(save_ktx_file(*image, folder_.name("grey.ktx"), false), 1);
  const std::vector<std::uint8_t> bytes = read_bytes(folder_.path("grey.ktx"));
  // 5 x 3 luminance bytes make the 15 counted by imageSize at offset 64. The rows are packed, and
  // one zero byte brings the data to 16, so the file is 68 + 16 = 84 bytes.
  ASSERT_EQ(bytes.size(), 84u);
  EXPECT_EQ(get_u32(bytes, 16), gl_unsigned_byte);
  EXPECT_EQ(get_u32(bytes, 20), 1u);
  for (std::size_t offset : {24, 28, 32}) EXPECT_EQ(get_u32(bytes, offset), gl_luminance);
  EXPECT_EQ(get_u32(bytes, 44), 0u);  // pixelDepth of a 2D image
  EXPECT_EQ(get_u32(bytes, 64), 15u);
  // Row 1 starts at data byte 5, so data byte 6 is texel (1, 1), which is 10 + 1 = 11.
  EXPECT_EQ(bytes[68 + 6], 11);
  EXPECT_EQ(bytes[83], 0);

  const loaded back = load(folder_.name("grey.ktx"));
  ASSERT_TRUE(back.image);
  EXPECT_EQ(back.components, 1u);
  // One stored luminance byte comes back as grey in all three colour channels, with alpha 255.
  EXPECT_EQ(texel_of(*back.image, 4, 2), (std::vector<std::uint16_t>{24, 24, 24, 255}));
}

TEST_F(KtxFile, SavesHalfFloatVolumesAndReadsThemBack) {
  const image_ptr image = make_image(16, 2, 2, 3, 0, [](int x, int y, int z) {
    return std::vector<std::uint16_t>{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                                      static_cast<std::uint16_t>(z), 0x3800};
  });
  EXPECT_EQ(save_ktx_file(*image, folder_.name("half.ktx"), true), 132);
  const std::vector<std::uint8_t> bytes = read_bytes(folder_.path("half.ktx"));
  EXPECT_EQ(get_u32(bytes, 16), gl_half_float);
  // Offset 44 is pixelDepth, which a volume writes as its slice count.
  EXPECT_EQ(get_u32(bytes, 44), 3u);
  const loaded back = load(folder_.name("half.ktx"), 0, true);  // flipped twice: as it was
  ASSERT_TRUE(back.image);
  EXPECT_TRUE(back.is_hdr);
  EXPECT_EQ(back.image->dim_z, 3u);
  EXPECT_EQ(texel_of(*back.image, 1, 0, 2), (std::vector<std::uint16_t>{1, 0, 2, 0x3800}));
  // A folder that does not exist makes the writer return -1.
  EXPECT_EQ(save_ktx_file(*image, folder_.name("no/such/folder.ktx"), false), -1);
}

TEST_F(KtxFile, AstcDataRoundTripsWithItsFormatCode) {
  // 256 / 6 rounds up to 43 blocks per axis. 43 * 43 = 1849 blocks of 16 bytes gives 29584 bytes.
  compressed_image record{6, 6, 1, 256, 256, 1, nullptr, 29584};
  record.data.reset(new std::uint8_t[29584]);
  for (std::size_t i = 0; i < 29584; ++i) record.data[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_EQ(write_ktx_astc_file(record, folder_.name("srgb.ktx"), true), 0);
  const std::vector<std::uint8_t> bytes = read_bytes(folder_.path("srgb.ktx"));
  ASSERT_EQ(bytes.size(), 68u + 29584u);
  // Offset 28 is glInternalFormat. Written with sRGB set, it holds 0x93D4, and the reader turns
  // this back into srgb = true.
  EXPECT_EQ(get_u32(bytes, 28), 0x93D4u);
  // The base internal format is RGBA whatever the block size.
  EXPECT_EQ(get_u32(bytes, 32), gl_rgba);
  EXPECT_EQ(get_u32(bytes, 44), 0u);
  EXPECT_EQ(get_u32(bytes, 64), 29584u);

  bool srgb = false;
  compressed_image back{};
  ASSERT_EQ(load_ktx_astc_file(folder_.name("srgb.ktx"), srgb, back), 0);
  EXPECT_TRUE(srgb);
  EXPECT_EQ(std::vector<std::uint32_t>({back.block_x, back.block_y, back.block_z, back.dim_x, back.dim_y, back.dim_z}),
            std::vector<std::uint32_t>({6, 6, 1, 256, 256, 1}));
  ASSERT_EQ(back.data_len, 29584u);
  EXPECT_EQ(std::vector<std::uint8_t>(back.data.get(), back.data.get() + 29584),
            std::vector<std::uint8_t>(record.data.get(), record.data.get() + 29584));

  // 4x4x4 blocks over 8x8x8 texels are 2 * 2 * 2 = 8 blocks of 16 bytes, which is 128 bytes.
  compressed_image volume{4, 4, 4, 8, 8, 8, std::unique_ptr<std::uint8_t[]>(new std::uint8_t[128]()), 128};
  ASSERT_EQ(write_ktx_astc_file(volume, folder_.name("volume.ktx"), false), 0);
  EXPECT_EQ(get_u32(read_bytes(folder_.path("volume.ktx")), 28), 0x93C3u);
  EXPECT_EQ(load_ktx_astc_file(folder_.name("volume.ktx"), srgb, back), 0);
  EXPECT_FALSE(srgb);
  EXPECT_EQ(back.dim_z, 8u);

  // The ASTC writer returns 0 on success and 1 on failure, both for an unwritable path and for a
  // block size with no format code.
  EXPECT_EQ(write_ktx_astc_file(volume, folder_.name("no/such/folder.ktx"), false), 1);
  volume.block_x = 7;  // not an ASTC footprint
  EXPECT_EQ(write_ktx_astc_file(volume, folder_.name("bad_block.ktx"), false), 1);
}

TEST_F(KtxFile, EachReaderRefusesTheOthersFiles) {
  const image_ptr image = make_image(8, 1, 1, 1, 0, [](int, int, int) { return std::vector<std::uint16_t>{1, 2, 3, 4}; });
  // Only a positive count is required here.
  ASSERT_GT(save_ktx_file(*image, folder_.name("plain.ktx"), false), 0);
  compressed_image record{4, 4, 1, 4, 4, 1, std::unique_ptr<std::uint8_t[]>(new std::uint8_t[16]()), 16};
  ASSERT_EQ(write_ktx_astc_file(record, folder_.name("astc.ktx"), false), 0);

  bool srgb = false;
  compressed_image out{};
  // A file with a GL type set is not an ASTC file to the block reader, and a file without one is
  // compressed to the other reader.
  EXPECT_EQ(printed([&] { load_ktx_astc_file(folder_.name("plain.ktx"), srgb, out); }),
            with_name("File %s is not a compressed ASTC file\n", folder_.path("plain.ktx")));
  EXPECT_EQ(load(folder_.name("astc.ktx")).output,
            with_name("File %s appears to be compressed, not supported as input\n", folder_.path("astc.ktx")));
}

// Both readers: a 256 MiB picture, read straight into the image or as ASTC blocks of 64 MiB.
TEST_F(KtxFile, PictureThatCannotFitIsRefusedBeforeItsDataIsRead) {
  ktx_fields plain;
  plain.width = plain.height = 8192;
  // 8192 x 8192 texels of four bytes is 256 MiB. write_sparse gives the file its full length
  // without writing the data.
  plain.image_size = 8192 * 8192 * 4;
  write_sparse(folder_.path("plain.ktx"), ktx_bytes(plain), 68 + std::uint64_t{plain.image_size});
  expect_refused_within_memory([&] { return loads_image(load_ktx_file, folder_.name("plain.ktx")); },
                               with_name("Failed to read file %s\n", folder_.path("plain.ktx")));

  ktx_fields blocks = plain;
  // A zero type and format mark the data as compressed. 0x93B0 is taken as the 4x4 footprint, as
  // its comment says.
  blocks.gl_type = blocks.gl_format = 0;
  blocks.gl_internal_format = 0x93B0;  // 4 x 4
  // 8192 / 4 = 2048 blocks per axis, times 16 bytes per block, is 64 MiB.
  blocks.image_size = 2048 * 2048 * 16;
  write_sparse(folder_.path("astc.ktx"), ktx_bytes(blocks), 68 + std::uint64_t{blocks.image_size});
  expect_refused_within_memory(
      [&] {
        bool srgb = false;
        compressed_image out{};
        return load_ktx_astc_file(folder_.name("astc.ktx"), srgb, out) == 0;
      },
      with_name("Failed to read mip 0 data from %s\n", folder_.path("astc.ktx")));
}

TEST_F(KtxFile, AstcReaderRefusesCutFiles) {
  ktx_fields f;
  f.gl_type = 0;
  f.gl_format = 0;
  f.gl_internal_format = 0x93B0;
  f.width = 4;
  // Height 0 reads as 1, so a 4x1 picture is one 4x4 block of 16 bytes.
  f.height = 0;
  f.image_size = 16;
  f.data.assign(16, 5);
  const std::vector<std::uint8_t> whole = ktx_bytes(f);
  // Adds eight key-value bytes, which the block reader has to skip.
  f.key_values.assign(8, 0);
  const std::vector<std::uint8_t> with_key_values = ktx_bytes(f);
  struct cut {
    const char* leaf;
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"key_values.ktx", std::vector<std::uint8_t>(with_key_values.begin(), with_key_values.begin() + 70),
       "Failed to skip key-value pairs in %s\n"},
      {"size.ktx", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 66), "Failed to read mip 0 size from %s\n"},
      {"data.ktx", std::vector<std::uint8_t>(whole.begin(), whole.end() - 1), "Failed to read mip 0 data from %s\n"},
  };
  for (const cut& c : cases) {
    write_bytes(folder_.path(c.leaf), c.bytes);
    bool srgb = true;
    compressed_image out{};
    std::string output = printed([&] { EXPECT_EQ(load_ktx_astc_file(folder_.name(c.leaf), srgb, out), 1); });
    EXPECT_EQ(output, with_name(c.message, folder_.path(c.leaf)));
    // Every failed read leaves the record's data unset.
    EXPECT_FALSE(out.data);
  }
  write_bytes(folder_.path("whole.ktx"), whole);
  bool srgb = true;
  compressed_image out{};
  ASSERT_EQ(load_ktx_astc_file(folder_.name("whole.ktx"), srgb, out), 0);
  EXPECT_FALSE(srgb);
  // The zero height in the file comes back as 1, and the missing depth as 1.
  EXPECT_EQ(out.dim_y, 1u);
  EXPECT_EQ(out.dim_z, 1u);
}

}  // namespace
