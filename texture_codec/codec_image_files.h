// Image loaders and storers chosen by file extension.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "codec_image.h"

namespace texture_codec {

// A loader returns a new image with a border of dim_pad texels and sets is_hdr and component_count,
// or returns nothing, leaves both unwritten and has printed its reason.
using image_loader = image_ptr (*)(const std::u16string& file_name, std::uint32_t dim_pad, bool y_flip,
                                   bool& is_hdr, std::uint32_t& component_count);

// A storer writes an image without a border; a negative result is a failure. It prints nothing.
using image_storer = int (*)(const astcenc_image& image, const std::u16string& file_name, bool y_flip);

// A row without extensions matches every name.
struct loader_row {
  const char16_t* extension_1;
  const char16_t* extension_2;
  image_loader loader;
};

struct storer_row {
  const char16_t* extension_1;
  const char16_t* extension_2;
  const char16_t* format_name;
  int bit_depth;  // of the decoded image to store: 8, 16, or -1 when the colour profile decides
  image_storer storer;
};

extern const std::array<loader_row, 4> loader_table;
extern const std::array<storer_row, 7> storer_table;

// The text from the last '.' of the whole name to its end, or the whole name when it has no '.'.
std::u16string file_extension(const std::u16string& file_name);

// The first row whose extensions hold the name's extension, compared case-sensitively. Every name
// finds a loader; a storer may be missing (null).
const loader_row& find_loader(const std::u16string& file_name);
const storer_row* find_storer(const std::u16string& file_name);

// Loads the image with the loader that the name's extension selects.
image_ptr load_image_by_extension(const std::u16string& file_name, std::uint32_t dim_pad, bool y_flip, bool& is_hdr,
                                  std::uint32_t& component_count);

}  // namespace texture_codec
