// libFuzzer target: load_exr_file on arbitrary bytes refuses or returns a whole image, the bytes
// going through tinyexr's parser from memory.
#include <tinyexr.h>

#include <cstdint>

#include "codec_exr_header_check.h"
#include "codec_library_files.h"
#include "fuzz_input_file.h"

namespace {

// Whether the header parses and declares a data window of more texels than are fuzzed. Headers the
// loader refuses before parsing, and empty or inverted windows, go on to the loader.
bool declares_a_large_picture(const std::uint8_t* data, std::size_t size) {
  EXRVersion version{};
  if (ParseEXRVersionFromMemory(&version, data, size) != TINYEXR_SUCCESS || version.multipart ||
      version.non_image || !texture_codec::exr_header_is_safe(data, size, version.tiled)) {
    return false;
  }
  EXRHeader header;
  InitEXRHeader(&header);
  bool large = false;
  if (ParseEXRHeaderFromMemory(&header, &version, data, size, nullptr) == TINYEXR_SUCCESS) {
    const EXRBox2i& window = header.data_window;
    const double width = double(window.max_x) - window.min_x + 1;
    const double height = double(window.max_y) - window.min_y + 1;
    large = width > 0 && height > 0 && width * height > double(fuzz_input::max_fuzzed_texels);
  }
  FreeEXRHeader(&header);
  return large;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return fuzz_input::initialize();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (declares_a_large_picture(data, size)) return 0;
  fuzz_input::load_any_image(texture_codec::load_exr_file, data, size);
  return 0;
}
