// Loads each file named on the command line, and every file in each folder named, through
// load_exr_file in a build without libFuzzer or sanitizers, so that valgrind can replay the fuzz
// seeds, the inputs that once failed and a campaign's corpus, and watch the installed libraries,
// which no sanitizer sees into.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "codec_call_threads.h"
#include "codec_library_files.h"
#include "portability_text.h"
#include "replay_inputs.h"

int main(int argc, char** argv) {
  const std::vector<std::filesystem::path> inputs = fuzz_input::replay_inputs(argc, argv);
  // The load failure lines are expected; only valgrind's findings matter.
  if (inputs.empty() || !std::freopen("/dev/null", "w", stdout)) return 2;
  // Several threads whatever the machine, so that helgrind sees them share the library.
  const texture_codec::call_threads threads(4);
  int loaded = 0;
  for (const std::filesystem::path& input : inputs) {
    bool is_hdr = false;
    std::uint32_t components = 0;
    const std::string name = input.string();
    loaded += texture_codec::load_exr_file(portability::utf8_to_utf16(name.data(), name.size()), 1, false, is_hdr,
                                           components) != nullptr;
  }
  std::fprintf(stderr, "%zu files, %d loaded\n", inputs.size(), loaded);
  return 0;
}
