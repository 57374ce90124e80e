// libFuzzer target: compression through the 2.0 interface takes any configuration and any texels
// without the installed library ending the process.
#include <cstdint>

#include "compress_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  compress_fuzz::compress_input(data, size);
  return 0;
}
