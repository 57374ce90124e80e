// The inputs that a replay under valgrind loads: each file named on the command line, and every file
// in each folder named, in name order.
#pragma once

#include <algorithm>
#include <filesystem>
#include <vector>

namespace fuzz_input {

inline std::vector<std::filesystem::path> replay_inputs(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    if (!std::filesystem::is_directory(argv[i])) {
      inputs.emplace_back(argv[i]);
      continue;
    }
    for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

}  // namespace fuzz_input
