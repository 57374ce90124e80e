// Loads files through load_stb_file in a build without libFuzzer or sanitizers, so that valgrind can
// replay the image-library fixtures and a campaign's corpus, and watch libpng, libjpeg-turbo and
// stb_image as installed, which no sanitizer sees into.
#include <cstdint>
#include <cstdio>

#include "codec_library_files.h"
#include "portability_text.h"
#include "replay_inputs.h"

int main(int argc, char** argv) {
  const auto inputs = fuzz_input::replay_inputs(argc, argv);
  // The load failure lines are expected; only valgrind's findings matter.
  if (inputs.empty() || !std::freopen("/dev/null", "w", stdout)) return 2;
  int loaded = 0;
  for (const auto& input : inputs) {
    bool is_hdr = false;
    std::uint32_t components = 0;
    const std::string name = input.string();
    const auto image =
        texture_codec::load_stb_file(portability::utf8_to_utf16(name.data(), name.size()), 1, false, is_hdr, components);
    if (image) {
      // Every texel is read, so that one the decoder never wrote shows.
      const astcenc_v2::astcenc_image& i = *image;
      const std::size_t channel_bytes = i.data_type == astcenc_v2::ASTCENC_TYPE_F16 ? 2 : 1;
      const auto* texels = static_cast<const std::uint8_t*>(i.data[0][0]);
      unsigned sum = 0;
      for (std::size_t b = 0; b < channel_bytes * 4 * (i.dim_x + 2) * (i.dim_y + 2); ++b) sum += texels[b];
      loaded += sum != 1;  // a branch on every texel
    }
  }
  std::fprintf(stderr, "%zu files, %d loaded\n", inputs.size(), loaded);
  return 0;
}
