// libFuzzer target: load_dds_file on arbitrary bytes refuses or returns an image no larger than the
// texels the file held.
#include <cstdint>

#include "codec_dds_file.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return fuzz_input::initialize();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bool is_hdr = false;
  std::uint32_t components = 0;
  const texture_codec::image_ptr image =
      texture_codec::load_dds_file(fuzz_input::write(data, size), 1, size % 2 == 1, is_hdr, components);
  if (image) {
    const std::uint64_t texels = std::uint64_t{image->dim_x} * image->dim_y * image->dim_z;
    if (texels > size || components < 1 || components > 4) __builtin_trap();
  }
  return 0;
}
