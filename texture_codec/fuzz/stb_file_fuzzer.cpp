// libFuzzer target: load_stb_file on arbitrary bytes refuses or returns a whole image. stb_image
// recognises the format by content; each format's run starts from its own seeds.
#include <stb_image.h>

#include <cstdint>

#include "codec_library_files.h"
#include "codec_stb_input_check.h"
#include "fuzz_input_file.h"

namespace {

// Decoding pictures beyond 128 x 128 texels costs time without reaching new code, so the fuzzer
// passes over inputs that declare more.
constexpr std::uint64_t max_fuzzed_texels = std::uint64_t{1} << 14;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return fuzz_input::initialize();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // stb_image is asked for the size only of what the loader would hand it.
  if (texture_codec::stb_input_is_safe(data, size, stbi_is_hdr_from_memory(data, static_cast<int>(size)) != 0) &&
      texture_codec::stb_declared_texels(data, size) > max_fuzzed_texels) {
    return 0;
  }
  fuzz_input::load_any_image(texture_codec::load_stb_file, data, size);
  return 0;
}
