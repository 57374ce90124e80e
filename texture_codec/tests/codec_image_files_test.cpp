// Image files by extension: the tables' rule, and real files through stb_image, stb_image_write and
// tinyexr.
#include <gtest/gtest.h>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <tinyexr.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "codec_dds_file.h"
#include "codec_file_test_support.h"
#include "codec_half.h"
#include "codec_image_files.h"
#include "codec_ktx_file.h"
#include "codec_library_files.h"

namespace {

using namespace texture_codec;
using namespace codec_test;

// Wraps load_image_by_extension for load_printing, which supplies the hdr and components
// out-parameters; pad defaults to 0 and flip to false, and the returned record gives the image,
// is_hdr, components and output read below.
loaded load(const std::u16string& name, std::uint32_t pad = 0, bool flip = false) {
  return load_printing([&](bool& hdr, std::uint32_t& components) {
    return load_image_by_extension(name, pad, flip, hdr, components);
  });
}

// Red is 10x, green 10y, blue 100+z and alpha 200+x, so neighbouring texels of a small image
// differ and a flip or shift shows; e.g. texel (4, 2, 0) is 40, 20, 100, 204, all under 256 while
// x and y stay at most 25.
image_ptr rgba8(std::uint32_t width, std::uint32_t height, std::uint32_t depth = 1) {
  return make_image(8, width, height, depth, 0, [](int x, int y, int z) {
    return std::vector<std::uint16_t>{static_cast<std::uint16_t>(10 * x), static_cast<std::uint16_t>(10 * y),
                                      static_cast<std::uint16_t>(100 + z), static_cast<std::uint16_t>(200 + x)};
  });
}

// Reads the texel at the mirrored row dim_y - 1 - y; in a 3-row image rows 0 and 2 swap and row 1
// stays.
std::vector<std::uint16_t> flipped_texel(const astcenc_image& image, int x, int y) {
  return texel_of(image, x, static_cast<int>(image.dim_y) - 1 - y);
}

TEST(ImageFileTables, ChooseByTheTextAfterTheLastDotCaseSensitively) {
  const struct {
    const char* name;
    image_loader loader;
  } loaders[] = {
      {"photo.tar.exr", load_exr_file}, {"photo.EXR", load_exr_file}, {"photo.Exr", load_stb_file},
      {"a.KTX", load_ktx_file},         {"a.dds", load_dds_file},     {"a.b/photo", load_stb_file},
      {"photo", load_stb_file},         {"", load_stb_file},          {"ktx", load_stb_file},
  };
  // Only the text after the last dot picks the loader: "photo.tar.exr" is EXR, "a.b/photo" has its
  // dot in a folder and, like names with no dot or an empty name, falls to the stb loader;
  // all-lower and all-upper extensions match, mixed case like "Exr" does not.
  for (const auto& c : loaders) EXPECT_EQ(find_loader(utf16(c.name)).loader, c.loader) << c.name;

  const struct {
    const char* name;
    const char16_t* format;
    int bit_depth;
  } storers[] = {
      {"out.bmp", u"BMP", 8},        {"out.PNG", u"PNG", 8},          {"out.tga", u"Targa", 8},
      {"out.EXR", u"OpenEXR", 16},   {"out.hdr", u"Radiance HDR", 16}, {"out.DDS", u"DirectDraw DDS", -1},
      {"o.x.ktx", u"Khronos KTX", -1}, {"out.Png", nullptr, 0},        {"out", nullptr, 0},
      {"a.png/out", nullptr, 0},     {"out.jpg", nullptr, 0},
  };
  // Storer rows follow the same rule; mixed case, no extension, a dot only in a folder and .jpg
  // find no row.
  for (const auto& c : storers) {
    const storer_row* row = find_storer(utf16(c.name));
    // A null format marks a name that must find no storer.
    if (!c.format) {
      EXPECT_EQ(row, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_EQ(std::u16string(row->format_name), c.format) << c.name;
    EXPECT_EQ(row->bit_depth, c.bit_depth) << c.name;
  }
}

class ImageFiles : public testing::Test {
 protected:
  // Each test gets its own temporary folder for the files it writes.
  temp_folder folder_;
};

TEST_F(ImageFiles, EightBitFormatsRoundTripThroughTheLibraries) {
  const image_ptr image = rgba8(5, 3);
  for (const char* leaf : {"out.png", "out.tga"}) {
    const storer_row* row = find_storer(utf16(leaf));
    // Storers here return 4 on success; this one is called with true as its last argument, and the
    // texels loaded back without flipping are compared with flipped_texel, so its rows come back
    // mirrored.
    ASSERT_EQ(row->storer(*image, folder_.name(leaf), true), 4) << leaf;
    const loaded back = load(folder_.name(leaf), 1, false);
    ASSERT_TRUE(back.image) << leaf;
    EXPECT_FALSE(back.is_hdr);
    EXPECT_EQ(back.components, 4u);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) EXPECT_EQ(texel_of(*back.image, x, y), flipped_texel(*image, x, y)) << leaf;
    }
  }
  const std::vector<std::uint8_t> png = read_bytes(folder_.path("out.png"));
  EXPECT_EQ(png.at(25), 6);  // colour type RGBA
  const std::vector<std::uint8_t> tga = read_bytes(folder_.path("out.tga"));
  EXPECT_EQ(tga.at(2), 10);  // run-length encoded true colour
  // Byte 16 of the Targa header holds 32 bits a texel.
  EXPECT_EQ(tga.at(16), 32);
  EXPECT_EQ(tga.at(17), 8);  // 8 alpha bits, rows bottom-up
}

TEST_F(ImageFiles, BmpBlendsAlphaAgainstMagenta) {
  const std::vector<std::vector<std::uint16_t>> texels = {{0, 0, 0, 0}, {10, 20, 30, 255}, {100, 100, 100, 128}};
  const image_ptr image = make_image(8, 3, 1, 1, 0, [&](int x, int, int) { return texels[x]; });
  // Called with false; the file must hold 24 bits a texel, so no alpha is kept.
  ASSERT_EQ(save_bmp_file(*image, folder_.name("out.bmp"), false), 4);
  EXPECT_EQ(read_bytes(folder_.path("out.bmp")).at(28), 24);  // bits a texel
  const loaded back = load(folder_.name("out.bmp"));
  ASSERT_TRUE(back.image);
  // Alpha 0 leaves pure magenta, and every texel loads back with alpha 255 because the file holds
  // none.
  EXPECT_EQ(texel_of(*back.image, 0, 0), (std::vector<std::uint16_t>{255, 0, 255, 255}));
  EXPECT_EQ(texel_of(*back.image, 1, 0), (std::vector<std::uint16_t>{10, 20, 30, 255}));
  // 255 + (100 - 255) x 128 / 255 truncates toward zero to 178; green 0 + 100 x 128 / 255 = 50.
  EXPECT_EQ(texel_of(*back.image, 2, 0), (std::vector<std::uint16_t>{178, 50, 178, 255}));
}

TEST_F(ImageFiles, ContentNotNameDecidesWhatTheImageLibraryLoads) {
  const image_ptr half = make_image(16, 8, 2, 1, 0, [](int x, int, int) {
    return std::vector<std::uint16_t>{0x3C00, static_cast<std::uint16_t>(x == 0 ? 0x4400 : 0x3800), 0, 0x3C00};
  });
  ASSERT_EQ(save_hdr_file(*half, folder_.name("radiance.hdr"), false), 4);
  std::filesystem::rename(folder_.path("radiance.hdr"), folder_.path("x.png"));
  // A Radiance file renamed to .png still loads as HDR with half-float texels, its first texel
  // unchanged, so the content and not the extension decides between HDR and LDR.
  const loaded hdr = load(folder_.name("x.png"));
  ASSERT_TRUE(hdr.image);
  EXPECT_TRUE(hdr.is_hdr);
  EXPECT_EQ(hdr.image->data_type, ASTCENC_TYPE_F16);
  EXPECT_EQ(texel_of(*hdr.image, 0, 0), (std::vector<std::uint16_t>{0x3C00, 0x4400, 0, 0x3C00}));

  ASSERT_EQ(save_png_file(*rgba8(2, 2), folder_.name("png.png"), false), 4);
  std::filesystem::rename(folder_.path("png.png"), folder_.path("x.hdr"));
  // The reverse: a PNG renamed to .hdr loads as 8-bit LDR.
  const loaded ldr = load(folder_.name("x.hdr"));
  ASSERT_TRUE(ldr.image);
  EXPECT_FALSE(ldr.is_hdr);
  EXPECT_EQ(ldr.image->data_type, ASTCENC_TYPE_U8);

  const std::uint8_t grey[4] = {7, 8, 9, 10};
  // Written straight through stbi_write_png as one grey channel, 2 texels wide with a row stride
  // of 2 bytes, so texel (1, 1) holds the last byte, 10.
  ASSERT_TRUE(stbi_write_png(folder_.path("grey.png").c_str(), 2, 2, 1, grey, 2));
  const loaded grey_image = load(folder_.name("grey.png"));
  ASSERT_TRUE(grey_image.image);
  // The loader widens one channel to four: grey copied into red, green and blue, and alpha set to
  // 255.
  EXPECT_EQ(grey_image.components, 4u);
  EXPECT_EQ(texel_of(*grey_image.image, 1, 1), (std::vector<std::uint16_t>{10, 10, 10, 255}));
}

TEST_F(ImageFiles, OpenExrStoresHalfAbgrAndCompressesFromSixteenTexels) {
  const struct {
    std::uint32_t width, height;
    int compression;
  } sizes[] = {{15, 15, TINYEXR_COMPRESSIONTYPE_NONE}, {16, 1, TINYEXR_COMPRESSIONTYPE_ZIP},
               {1, 16, TINYEXR_COMPRESSIONTYPE_ZIP}};
  for (const auto& size : sizes) {
    const image_ptr image = make_image(16, size.width, size.height, 1, 0, [](int x, int y, int) {
      return std::vector<std::uint16_t>{static_cast<std::uint16_t>(0x3C00 + x), static_cast<std::uint16_t>(0xC000 + y),
                                        0x7C00, 0x0001};
    });
    ASSERT_EQ(save_exr_file(*image, folder_.name("out.exr"), true), 4);
    const std::vector<std::uint8_t> bytes = read_bytes(folder_.path("out.exr"));
    EXRVersion version{};
    ASSERT_EQ(ParseEXRVersionFromMemory(&version, bytes.data(), bytes.size()), TINYEXR_SUCCESS);
    // The header must be initialised before parsing, and the version parsed first because the
    // header parser takes it.
    EXRHeader header;
    InitEXRHeader(&header);
    ASSERT_EQ(ParseEXRHeaderFromMemory(&header, &version, bytes.data(), bytes.size(), nullptr), TINYEXR_SUCCESS);
    // The 15x15 image, 225 texels, must be stored uncompressed while 16x1 and 1x16, 16 texels
    // each, use ZIP, so the choice does not follow the texel count alone.
    EXPECT_EQ(header.compression_type, size.compression);
    ASSERT_EQ(header.num_channels, 4);
    std::string names;
    for (int c = 0; c < 4; ++c) {
      names += header.channels[c].name;
      EXPECT_EQ(header.pixel_types[c], TINYEXR_PIXELTYPE_HALF);
    }
    // Channel names read in file order concatenate to "ABGR", each stored as half floats.
    EXPECT_EQ(names, "ABGR");
    FreeEXRHeader(&header);

    // Saved with true, then loaded with flip true and a 2-texel border, the texels must match the
    // source at the same coordinates.
    const loaded back = load(folder_.name("out.exr"), 2, true);
    ASSERT_TRUE(back.image);
    EXPECT_TRUE(back.is_hdr);
    EXPECT_EQ(back.components, 4u);
    for (std::uint32_t y = 0; y < size.height; ++y) {
      for (std::uint32_t x = 0; x < size.width; ++x) EXPECT_EQ(texel_of(*back.image, x, y), texel_of(*image, x, y));
    }
  }
}

TEST_F(ImageFiles, FailedLoadsPrintTheLineWithAnEmptyReason) {
  // Two short byte runs, the first with extra bytes, go to an .exr file and to a mixed-case .Exr
  // that the name table sends to the stb loader; missing files of both kinds follow.
  write_bytes(folder_.path("bad.exr"), {0x76, 0x2F, 0x31, 0x01, 2, 0, 0, 0, 1, 2, 3});
  write_bytes(folder_.path("photo.Exr"), {0x76, 0x2F, 0x31, 0x01, 2, 0, 0, 0});
  for (const char* leaf : {"bad.exr", "photo.Exr", "missing.png", "missing.exr"}) {
    // The out-parameters start at the sentinels true and 9, so a failed load is shown to leave
    // both unwritten.
    bool hdr = true;
    std::uint32_t components = 9;
    image_ptr image;
    const std::string output =
        printed([&] { image = load_image_by_extension(folder_.name(leaf), 0, false, hdr, components); });
    EXPECT_FALSE(image) << leaf;
    EXPECT_TRUE(hdr);
    EXPECT_EQ(components, 9u);
    // Every failure prints the same line: the path, then an empty pair of parentheses.
    EXPECT_EQ(output, with_name("ERROR: Failed to load image %s ()\n", folder_.path(leaf)));
  }
}

TEST_F(ImageFiles, StorersWriteTheFirstSliceAndFailOnFilesTheyCannotCreate) {
  const image_ptr volume = rgba8(2, 2, 3);
  // The 2x2x3 volume saves as one picture: only slice z = 0 is written, so the loaded image has
  // depth 1 and texel (1, 1) equals the volume's at z 0.
  ASSERT_EQ(save_png_file(*volume, folder_.name("slice.png"), false), 4);
  const loaded back = load(folder_.name("slice.png"));
  ASSERT_TRUE(back.image);
  EXPECT_EQ(back.image->dim_z, 1u);
  EXPECT_EQ(texel_of(*back.image, 1, 1), texel_of(*volume, 1, 1, 0));

  const image_ptr half = make_image(16, 2, 2, 1, 0, [](int, int, int) { return std::vector<std::uint16_t>(4, 0x3C00); });
  for (const storer_row& row : storer_table) {
    // The path ends in a folder that does not exist, so no storer can create its file.
    const std::u16string name = folder_.name("no/such/folder") + row.extension_1;
    // 16-bit rows get a half-float image, the others the 8-bit volume.
    const astcenc_image& image = row.bit_depth == 16 ? *half : *volume;
    // The expected failure code differs only for save_exr_file.
    EXPECT_EQ(row.storer(image, name, false), row.storer == save_exr_file ? -11 : -1) << row.extension_1[1];
  }
}

// stb_image would read a truncated picture as if zeros followed, after allocating all that its
// header claims; a header that claims more texels than any file of its size can hold is refused,
// while a flat picture that compresses well still loads.
TEST_F(ImageFiles, HeadersClaimingMoreThanTheFileCanHoldAreRefused) {
  std::vector<std::uint8_t> targa = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x10, 0x00, 0x10, 32, 8};
  targa.resize(30, 0x7F);  // 4096 x 4096 run-length texels of 4 bytes claimed, 12 bytes held
  write_bytes(folder_.path("claims.tga"), targa);
  const loaded refused = load(folder_.name("claims.tga"));
  EXPECT_FALSE(refused.image);
  // The refusal prints the usual failure line with an empty reason.
  EXPECT_EQ(refused.output, with_name("ERROR: Failed to load image %s ()\n", folder_.path("claims.tga")));

  // A 1024x1024 picture of one value, 4 MiB of 8-bit texels, compresses to a small PNG; it must
  // still load in full, which the last texel (1023, 1023) shows.
  const image_ptr flat =
      make_image(8, 1024, 1024, 1, 0, [](int, int, int) { return std::vector<std::uint16_t>(4, 9); });
  ASSERT_EQ(save_png_file(*flat, folder_.name("flat.png"), false), 4);
  const loaded back = load(folder_.name("flat.png"));
  ASSERT_TRUE(back.image) << back.output;
  EXPECT_EQ(texel_of(*back.image, 1023, 1023), std::vector<std::uint16_t>(4, 9));
}

// A full disk shows in the flush on closing (a small image that fits the stream's buffer) or in
// a short write (an image larger than the buffer); either one fails every storer.
TEST_F(ImageFiles, EveryStorerFailsOnAFullDisk) {
  // Values vary from texel to texel so compressing storers cannot shrink the 200x200 image into a
  // small file; e.g. (1, 0) gives 7919 mod 251 = 138 for red and 138 XOR 0x55 = 223 for green.
  const auto noise = [](int x, int y, int) {
    const auto value = static_cast<std::uint16_t>((x * 7919 + y * 104729) % 251);
    return std::vector<std::uint16_t>{value, static_cast<std::uint16_t>(value ^ 0x55), 0x3C00, 200};
  };
  for (const std::uint32_t size : {2u, 200u}) {
    for (const storer_row& row : storer_table) {
      // 16-bit rows get half-float data and the others 8-bit, from the same noise.
      const image_ptr image = make_image(row.bit_depth == 16 ? 16 : 8, size, size, 1, 0, noise);
      // Names differ by size and extension, so each symlink is new in the folder.
      const std::u16string name = folder_.name("full" + std::to_string(size)) + row.extension_1;
      // On Linux /dev/full opens for writing but fails every write for lack of space, so the
      // storer's file opens and then cannot be written.
      std::filesystem::create_symlink("/dev/full", std::filesystem::path(name));
      // Only a negative result is required, whatever its value.
      EXPECT_LT(row.storer(*image, name, false), 0) << std::filesystem::path(name).filename() << " " << size;
    }
  }
}

}  // namespace
