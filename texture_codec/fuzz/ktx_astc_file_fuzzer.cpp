// libFuzzer target: load_ktx_astc_file on arbitrary bytes refuses or returns a payload it really read.
#include <cstdint>

#include "codec_ktx_file.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return fuzz_input::initialize();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bool is_srgb = false;
  texture_codec::compressed_image record{};
  if (texture_codec::load_ktx_astc_file(fuzz_input::write(data, size), is_srgb, record) == 0) {
    if (!record.data || record.data_len > size || record.dim_y == 0 || record.dim_z == 0) __builtin_trap();
    volatile std::uint8_t last = record.data_len ? record.data[record.data_len - 1] : 0;
    (void)last;
  }
  return 0;
}
