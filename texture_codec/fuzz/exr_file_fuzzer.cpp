// libFuzzer target: load_exr_file on arbitrary bytes refuses or returns a whole image, the bytes
// going through OpenEXR's core library.
#include <cstdint>

#include "codec_library_files.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return fuzz_input::initialize();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::load_any_image(texture_codec::load_exr_file, data, size);
  return 0;
}
