// Files written and read through the format's C++ library (Imf), apart from the loader's own reading.
#include "exr_corpus.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfTiledOutputFile.h>
#include <half.h>

#include <cstdint>
#include <cstring>

namespace codec_test {
namespace {

// Scrambles the bits of a seed so that neighbouring seeds, such as consecutive texel numbers, give
// unrelated values; the same seed always gives the same value, so every file of the corpus is the
// same on each run.
std::uint32_t mixed(std::uint32_t value) {
  value ^= value >> 16;
  value *= 0x7FEB352D;
  value ^= value >> 15;
  value *= 0x846CA68B;
  return value ^ (value >> 16);
}

// Bit patterns worth a place in every picture: infinities, quiet and signalling NaNs, -0,
// subnormals, the largest finite halves, and floats just either side of the half rounding limits.
constexpr std::uint16_t special_halves[] = {0x7C00, 0xFC00, 0x7E00, 0x7C01, 0xFE37, 0x8000,
                                            0x0001, 0x03FF, 0x0400, 0x7BFF, 0xFBFF, 0x3C00};
constexpr std::uint32_t special_floats[] = {0x7F800000, 0xFF800000, 0x7FC00000, 0x7F800001, 0x80000000,
                                            0x00000001, 0x477FF000, 0x477FEFFF, 0x33000000, 0x33000001,
                                            0x3F800000, 0xC2C80000};
constexpr std::uint32_t special_uints[] = {0, 1, 0xFFFFFFFF, 0x3F800000, 0x80000000, 65504, 65520};

// What the library takes as the address of the data window's texel (0, 0) for a plane of rows `width`
// texels long whose first texel is that of the window's corner (min_x, min_y), for a channel sampled
// `sampling`: the window's corner is then a multiple of it.
char* window_origin(char* plane, int min_x, int min_y, int width, std::size_t size, int sampling) {
  // Steps back from the plane's start by the window corner's offset in samples, so that the
  // library's address of the corner lands on the plane's first byte. For example, min (5, -2),
  // width 44, half texels, sampling 1: (5 + -2 x 44) x 2 = -166 bytes, so the origin is plane +
  // 166. Division truncates towards zero, so a corner that is not a multiple of the sampling would
  // be misplaced.
  return plane - (std::ptrdiff_t(min_x / sampling) + std::ptrdiff_t(min_y / sampling) * (width / sampling)) *
                     std::ptrdiff_t(size);
}

template <typename T, std::size_t N>
T pick(const T (&values)[N], std::uint32_t seed) {
  // Uses a different part of the seed than the test for specialness (seed % 7), so the special
  // value chosen does not follow from the texel being special.
  return values[seed % N];
}

// One level's values for every channel of a set, as the library's frame buffer takes them.
class level_pixels {
 public:
  level_pixels(const exr_channel_set& set, int width, int height, std::uint32_t level) : width_(width) {
    for (std::size_t c = 0; c < set.channels.size(); ++c) {
      const Imf::PixelType type = set.channels[c].type;
      // One sample per sampling x sampling block. For example, 44 x 36 at sampling 4 gives 11 x 9
      // = 99 samples.
      const int samples = (width / set.channels[c].sampling) * (height / set.channels[c].sampling);
      std::vector<char>& plane = planes_.emplace_back(std::size_t(samples) * element_size(type));
      for (int texel = 0; texel < samples; ++texel) {
        // The level enters the seed, so each level of a tiled file holds values of its own rather
        // than a copy of level 0.
        const std::uint32_t seed = mixed(std::uint32_t(texel) * 977 + std::uint32_t(c) * 131 + level * 7919);
        // About one texel in seven takes a special bit pattern; the rest take scrambled bits.
        const bool special = seed % 7 == 0;
        if (type == Imf::HALF) {
          // The cast keeps the low 16 bits of seed >> 8, so ordinary halves can also be NaNs,
          // infinities or subnormals.
          const std::uint16_t bits = special ? pick(special_halves, seed >> 8) : std::uint16_t(seed >> 8);
          std::memcpy(&plane[2 * std::size_t(texel)], &bits, 2);
        } else {
          // Only FLOAT channels take special floats. UINT channels take their own list, whose
          // entries include float bit patterns, so that a reader taking those bits as floats gives
          // different texels.
          const std::uint32_t bits = !special ? mixed(seed)
                                     : type == Imf::FLOAT ? pick(special_floats, seed >> 8)
                                                          : pick(special_uints, seed >> 8);
          std::memcpy(&plane[4 * std::size_t(texel)], &bits, 4);
        }
      }
    }
  }

  // Must be given the same set that built this object, since planes_[c] is matched to
  // set.channels[c] by index. The row stride counts only the samples of a row.
  Imf::FrameBuffer frame_buffer(const exr_channel_set& set, int min_x, int min_y) {
    Imf::FrameBuffer buffer;
    for (std::size_t c = 0; c < set.channels.size(); ++c) {
      const Imf::PixelType type = set.channels[c].type;
      const int sampling = set.channels[c].sampling;
      const std::size_t size = element_size(type);
      char* origin = window_origin(planes_[c].data(), min_x, min_y, width_, size, sampling);
      buffer.insert(set.channels[c].name,
                    Imf::Slice(type, origin, size, size * std::size_t(width_ / sampling), sampling, sampling));
    }
    return buffer;
  }

 private:
  static std::size_t element_size(Imf::PixelType type) { return type == Imf::HALF ? 2 : 4; }

  // Full-resolution width of the level. Each channel's rows are width_ / sampling samples long.
  int width_;
  // One packed plane per channel, in the order of set.channels.
  std::vector<std::vector<char>> planes_;
};

// Channels are listed in byte order of their names, with uppercase before lowercase and "AO"
// before "B". In "r_fifth", N sorts between G and R. "uint_rgb" is marked unlike tinyexr because
// tinyexr read integer bits as floats.
const exr_channel_set channel_sets[] = {
    {"rgba_half", {{"A", Imf::HALF}, {"B", Imf::HALF}, {"G", Imf::HALF}, {"R", Imf::HALF}}, {"R", "G", "B", "A"}, true, true},
    {"rgb_float", {{"B", Imf::FLOAT}, {"G", Imf::FLOAT}, {"R", Imf::FLOAT}}, {"R", "G", "B", nullptr}, true, true},
    {"luminance", {{"Y", Imf::HALF}}, {"Y", "Y", "Y", "Y"}, true, true},
    {"layer_and_depth",
     {{"color.B", Imf::HALF}, {"color.G", Imf::FLOAT}, {"color.R", Imf::HALF}, {"Z", Imf::FLOAT}},
     {"color.R", "color.G", "color.B", nullptr},
     true,
     true},
    {"five_channels",
     {{"A", Imf::HALF}, {"B", Imf::HALF}, {"G", Imf::HALF}, {"R", Imf::HALF}, {"Z", Imf::FLOAT}},
     {"R", "G", "B", "A"},
     true,
     true},
    {"uint_rgb", {{"B", Imf::UINT}, {"G", Imf::UINT}, {"R", Imf::UINT}}, {"R", "G", "B", nullptr}, true, false},
    {"unused_first",
     {{"AO", Imf::FLOAT}, {"B", Imf::HALF}, {"G", Imf::HALF}, {"R", Imf::HALF}},
     {"R", "G", "B", nullptr},
     true,
     true},
    {"no_colour", {{"U", Imf::HALF}, {"V", Imf::HALF}}, {}, false, true},
    // A renderer's layers beside the default one: R, G, B and A are the default layer's alone.
    {"r_fifth",
     {{"A", Imf::HALF}, {"B", Imf::HALF}, {"G", Imf::HALF}, {"N", Imf::HALF}, {"R", Imf::HALF}},
     {"R", "G", "B", "A"},
     true,
     false},
    {"rgba_and_ao",
     {{"A", Imf::HALF}, {"AO", Imf::HALF}, {"B", Imf::HALF}, {"G", Imf::HALF}, {"R", Imf::HALF}},
     {"R", "G", "B", "A"},
     true,
     false},
    {"rgba_and_normals",
     {{"A", Imf::HALF}, {"B", Imf::HALF}, {"G", Imf::HALF}, {"N.X", Imf::FLOAT}, {"N.Y", Imf::FLOAT},
      {"N.Z", Imf::FLOAT}, {"R", Imf::HALF}},
     {"R", "G", "B", "A"},
     true,
     false},
    {"rgb_and_albedo",
     {{"B", Imf::HALF}, {"G", Imf::HALF}, {"R", Imf::HALF}, {"albedo.B", Imf::HALF}, {"albedo.G", Imf::HALF},
      {"albedo.R", Imf::HALF}},
     {"R", "G", "B", nullptr},
     true,
     false},
    {"layer_only", {{"diffuse.B", Imf::FLOAT}, {"diffuse.G", Imf::HALF}, {"diffuse.R", Imf::HALF}},
     {"diffuse.R", "diffuse.G", "diffuse.B", nullptr}, true, true},
};

// R, G and B beside one more channel, never read, that holds a texel in every 2 x 2 or 4 x 4 and
// sorts before or after them.
std::vector<exr_channel_set> unread_sampled_sets() {
  // Indexed [first][type][sampling] in the same order as the loops below.
  static const char* const labels[2][3][2] = {
      {{"AA_half_2", "AA_half_4"}, {"AA_float_2", "AA_float_4"}, {"AA_uint_2", "AA_uint_4"}},
      {{"Z_half_2", "Z_half_4"}, {"Z_float_2", "Z_float_4"}, {"Z_uint_2", "Z_uint_4"}}};
  const Imf::PixelType types[] = {Imf::HALF, Imf::FLOAT, Imf::UINT};
  std::vector<exr_channel_set> sets;
  for (int first = 0; first < 2; ++first) {
    for (int type = 0; type < 3; ++type) {
      for (int sampling = 0; sampling < 2; ++sampling) {
        std::vector<exr_channel> channels = {{"B", Imf::HALF}, {"G", Imf::HALF}, {"R", Imf::HALF}};
        // A sampling of 2 << 0 = 2 or 2 << 1 = 4. "AA" sorts before B, and "Z" after R.
        const exr_channel extra{first == 0 ? "AA" : "Z", types[type], 2 << sampling};
        channels.insert(first == 0 ? channels.begin() : channels.end(), extra);
        sets.push_back({labels[first][type][sampling], channels, {"R", "G", "B", nullptr}, true, false});
      }
    }
  }
  return sets;
}

// Fields in order: tiled, levels, rounding, tile sides, line order, and data window corner.
// Nonzero corners, including negative ones, test the loader's handling of the window's offset. A
// 320 x 320 tile covers the whole 44 x 36 picture.
const exr_layout layouts[] = {
    {"scanline", false, Imf::ONE_LEVEL, Imf::ROUND_DOWN, 0, 0, Imf::INCREASING_Y, 0, 0},
    {"scanline_decreasing_y", false, Imf::ONE_LEVEL, Imf::ROUND_DOWN, 0, 0, Imf::DECREASING_Y, -3, 7},
    {"tiled", true, Imf::ONE_LEVEL, Imf::ROUND_DOWN, 8, 5, Imf::INCREASING_Y, 5, -2},
    {"tiled_random_y", true, Imf::ONE_LEVEL, Imf::ROUND_DOWN, 8, 5, Imf::RANDOM_Y, 0, 0},
    {"mipmap", true, Imf::MIPMAP_LEVELS, Imf::ROUND_DOWN, 8, 5, Imf::INCREASING_Y, 0, 0},
    {"ripmap_rounded_up", true, Imf::RIPMAP_LEVELS, Imf::ROUND_UP, 16, 16, Imf::INCREASING_Y, 0, 0},
    {"tile_larger_than_picture", true, Imf::ONE_LEVEL, Imf::ROUND_DOWN, 320, 320, Imf::INCREASING_Y, 0, 0},
};

const struct {
  const char* label;
  Imf::Compression compression;
} compressions[] = {{"none", Imf::NO_COMPRESSION}, {"rle", Imf::RLE_COMPRESSION},   {"zips", Imf::ZIPS_COMPRESSION},
                    {"zip", Imf::ZIP_COMPRESSION},  {"piz", Imf::PIZ_COMPRESSION},   {"pxr24", Imf::PXR24_COMPRESSION},
                    {"b44", Imf::B44_COMPRESSION},  {"b44a", Imf::B44A_COMPRESSION}};

bool subsampled(const exr_channel_set& set) {
  for (const exr_channel& channel : set.channels) {
    if (channel.sampling != 1) return true;
  }
  return false;
}

}  // namespace

std::vector<exr_corpus_file> exr_corpus() {
  // Static, like the namespace arrays, so the set and layout pointers stored in the returned files
  // stay valid after this call.
  static const std::vector<exr_channel_set> sampled_sets = unread_sampled_sets();
  std::vector<const exr_channel_set*> sets;
  for (const exr_channel_set& set : channel_sets) sets.push_back(&set);
  for (const exr_channel_set& set : sampled_sets) sets.push_back(&set);
  std::vector<exr_corpus_file> files;
  for (const auto& compression : compressions) {
    for (const exr_layout& layout : layouts) {
      for (const exr_channel_set* set : sets) {
        // Subsampled sets appear only in the plain "scanline" layout, since the other scanline
        // layout has a corner of (-3, 7). With 13 + 12 sets, 7 layouts and 8 compressions, this
        // gives (13 x 7 + 12) x 8 = 824 files.
        if (subsampled(*set) && (layout.tiled || layout.origin_x != 0 || layout.origin_y != 0)) continue;
        files.push_back({std::string(compression.label) + "_" + layout.label + "_" + set->label, set, &layout,
                         compression.compression});
      }
    }
  }
  return files;
}

void write_exr(const std::string& path, const exr_corpus_file& corpus_file) {
  const exr_layout& layout = *corpus_file.layout;
  const exr_channel_set& set = *corpus_file.set;
  const Imath::Box2i window(Imath::V2i(layout.origin_x, layout.origin_y),
                            Imath::V2i(layout.origin_x + corpus_width - 1, layout.origin_y + corpus_height - 1));
  // The display window is the same as the data window.
  Imf::Header header(window, window);
  header.compression() = corpus_file.compression;
  header.lineOrder() = layout.order;
  for (const exr_channel& channel : set.channels) {
    header.channels().insert(channel.name, Imf::Channel(channel.type, channel.sampling, channel.sampling));
  }
  if (!layout.tiled) {
    // Scanline files take level seed 0 and write all corpus_height rows in one call.
    level_pixels pixels(set, corpus_width, corpus_height, 0);
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(pixels.frame_buffer(set, window.min.x, window.min.y));
    file.writePixels(corpus_height);
    return;
  }
  header.setTileDescription(
      Imf::TileDescription(layout.tile_width, layout.tile_height, layout.levels, layout.rounding));
  Imf::TiledOutputFile file(path.c_str(), header);
  // With ROUND_DOWN, a side of 44 gives 6 levels (44, 22, 11, 5, 2, 1). With ripmap ROUND_UP it
  // gives 7. Either way level_y stays below 16, so the seed 1 + level_x x 16 + level_y differs for
  // every level.
  for (int level_y = 0; level_y < file.numYLevels(); ++level_y) {
    for (int level_x = 0; level_x < file.numXLevels(); ++level_x) {
      // Mipmaps have only the levels where x equals y. Ripmaps have every pair, and one-level
      // files have only (0, 0).
      if (layout.levels == Imf::MIPMAP_LEVELS && level_x != level_y) continue;
      level_pixels pixels(set, file.levelWidth(level_x), file.levelHeight(level_y), 1 + level_x * 16 + level_y);
      // Each level's plane is placed with its first texel at the data window's corner.
      file.setFrameBuffer(pixels.frame_buffer(set, window.min.x, window.min.y));
      file.writeTiles(0, file.numXTiles(level_x) - 1, 0, file.numYTiles(level_y) - 1, level_x, level_y);
    }
  }
}

void write_two_part_exr(const std::string& path) {
  constexpr int width = 6;
  constexpr int height = 4;
  // Both parts are 6 x 4 with their window at (0, 0). A multipart file needs each part named and
  // typed.
  std::vector<Imf::Header> headers(2, Imf::Header(width, height));
  std::vector<half> parts[2];
  for (int part = 0; part < 2; ++part) {
    headers[part].setName(part == 0 ? "left" : "right");
    headers[part].setType(Imf::SCANLINEIMAGE);
    headers[part].channels().insert("Y", Imf::Channel(Imf::HALF));
    for (int texel = 0; texel < width * height; ++texel) {
      // Texel i holds i x 0.5 in part 0 and i x -0.25 in part 1; for example, texel 5 holds 2.5
      // and -1.25.
      parts[part].push_back(half(part == 0 ? texel * 0.5f : texel * -0.25f));
    }
  }
  Imf::MultiPartOutputFile file(path.c_str(), headers.data(), 2);
  for (int part = 0; part < 2; ++part) {
    Imf::OutputPart output(file, part);
    Imf::FrameBuffer buffer;
    buffer.insert("Y", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(parts[part].data()), 2, 2 * width));
    output.setFrameBuffer(buffer);
    output.writePixels(height);
  }
}

void write_subsampled_exr(const std::string& path) {
  constexpr int width = 6;
  constexpr int height = 4;
  Imf::Header header(width, height);
  // 6 x 4 / 4 = 6 samples, all 0.5. The three channels share this one buffer, since writing only
  // reads it.
  std::vector<half> samples(width * height / 4, half(0.5f));
  Imf::FrameBuffer buffer;
  for (const char* name : {"B", "G", "R"}) {
    header.channels().insert(name, Imf::Channel(Imf::HALF, 2, 2));
    // Row stride is width bytes: 6 / 2 = 3 samples of 2 bytes each, which is 6 bytes.
    buffer.insert(name, Imf::Slice(Imf::HALF, reinterpret_cast<char*>(samples.data()), 2, width, 2, 2));
  }
  Imf::OutputFile file(path.c_str(), header);
  file.setFrameBuffer(buffer);
  file.writePixels(height);
}

void write_flat_exr(const std::string& path, int width, int height) {
  Imf::Header header(width, height);
  header.compression() = Imf::ZIP_COMPRESSION;
  header.channels().insert("Y", Imf::Channel(Imf::HALF));
  std::vector<half> row(std::size_t(width), half(0.5f));
  Imf::FrameBuffer buffer;
  // A row stride of 0 reads the one row for every row.
  buffer.insert("Y", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(row.data()), sizeof(half), 0));
  Imf::OutputFile file(path.c_str(), header);
  file.setFrameBuffer(buffer);
  file.writePixels(height);
}

std::map<std::string, std::vector<float>> read_exr_channels(const std::string& path) {
  Imf::InputFile file(path.c_str());
  const Imath::Box2i window = file.header().dataWindow();
  const int width = window.max.x - window.min.x + 1;
  const int height = window.max.y - window.min.y + 1;
  std::map<std::string, std::vector<float>> planes;
  Imf::FrameBuffer buffer;
  for (auto channel = file.header().channels().begin(); channel != file.header().channels().end(); ++channel) {
    // Only xSampling is read, and it is used for both axes.
    const int sampling = channel.channel().xSampling;
    std::vector<float>& plane = planes[channel.name()];
    plane.resize(std::size_t(width / sampling) * (height / sampling));
    char* origin = window_origin(reinterpret_cast<char*>(plane.data()), window.min.x, window.min.y, width,
                                 sizeof(float), sampling);
    // Every channel, whether half, float or uint, is asked for as FLOAT, so the library converts
    // while reading. Rows are laid out by increasing y whatever the file's line order.
    buffer.insert(channel.name(), Imf::Slice(Imf::FLOAT, origin, sizeof(float), sizeof(float) * (width / sampling),
                                             sampling, sampling));
  }
  file.setFrameBuffer(buffer);
  file.readPixels(window.min.y, window.max.y);
  return planes;
}

}  // namespace codec_test
