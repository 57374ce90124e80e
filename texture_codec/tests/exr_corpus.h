// Valid OpenEXR files of every kind the loader must read, written by the format's C++ library, and
// that library's own reading of them.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include <ImfCompression.h>
#include <ImfLineOrder.h>
#include <ImfPixelType.h>
#include <ImfTileDescription.h>

namespace codec_test {

struct exr_channel {
  const char* name;
  Imf::PixelType type;
  int sampling = 1;  // across and down: the channel holds one texel in every sampling x sampling
};

// The channels of a file, and the channel the loader takes each of R, G, B and A from (null: 1.0).
struct exr_channel_set {
  const char* label;
  std::vector<exr_channel> channels;
  std::array<const char*, 4> rgba_from;
  bool loads;  // false where no R, G and B are found
  // Whether tinyexr's LoadEXR read the same texels (where it read the file and the chunk order): it
  // took the bits of 32-bit integers as floats, other layers' R, G and B, and subsampled texels amiss.
  bool as_tinyexr;
};

// How the picture is stored. Scanline files leave the tile fields unused.
struct exr_layout {
  const char* label;
  bool tiled;
  Imf::LevelMode levels;
  Imf::LevelRoundingMode rounding;
  int tile_width, tile_height;
  Imf::LineOrder order;
  int origin_x, origin_y;  // of the data window
};

// Sides that leave the last tiles and scanline chunks short, yet hold whole samples of a channel
// sampled 4.
constexpr int corpus_width = 44;
constexpr int corpus_height = 36;

// One file of the corpus: a channel set stored in a layout with a compression.
struct exr_corpus_file {
  std::string kind;  // names all three, and the file
  const exr_channel_set* set;
  const exr_layout* layout;
  Imf::Compression compression;
};

// Every channel set in every layout and compression that can hold it: subsampled channels only in
// scanline files whose data window starts at (0, 0).
std::vector<exr_corpus_file> exr_corpus();

// Writes a corpus_width x corpus_height picture (and its smaller levels) of seeded values, special
// ones (NaN, infinities, subnormals, -0) among them.
void write_exr(const std::string& path, const exr_corpus_file& file);

// A 6 x 4 file of two scanline parts, each of one half channel "Y": texel i holds i / 2 in part 0
// and -i / 4 in part 1.
void write_two_part_exr(const std::string& path);

// A 6 x 4 scanline file whose half channels B, G and R hold one texel in every 2 x 2.
void write_subsampled_exr(const std::string& path);

// A width x height scanline file, ZIP compressed, of one half channel "Y" holding 0.5 everywhere.
void write_flat_exr(const std::string& path, int width, int height);

// Level 0 of every channel as floats, read by the format's C++ library; rows top first.
std::map<std::string, std::vector<float>> read_exr_channels(const std::string& path);

}  // namespace codec_test
