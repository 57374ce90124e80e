// libFuzzer target: load_dds_file on arbitrary bytes refuses or returns an image no larger than the
// texels the file held.
#include <cstdint>

#include "codec_dds_file.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return fuzz_input::initialize();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::load_image(texture_codec::load_dds_file, data, size);
  return 0;
}
