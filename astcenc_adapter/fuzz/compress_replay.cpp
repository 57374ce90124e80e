// Runs each file named on the command line as a compression fuzz input, in a build without
// libFuzzer or sanitizers, so that valgrind can watch the installed library, which no sanitizer
// sees into.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "compress_input.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  for (int i = 1; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    if (!file) return 2;
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    compress_fuzz::compress_input(bytes.data(), bytes.size());
  }
  std::fprintf(stderr, "%d inputs\n", argc - 1);
  return 0;
}
