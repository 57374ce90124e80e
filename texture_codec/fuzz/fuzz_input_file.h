// The file a reader fuzzer hands to its reader: each input is written to one private temporary file.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "portability_text.h"

namespace fuzz_input {

inline const std::string& path() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("codec_reader_fuzzer_" + std::to_string(::getpid()))).string();
  return path;
}

// Silences the reader's messages and removes the file at exit.
inline int initialize() {
  std::atexit([] { std::remove(path().c_str()); });
  return std::freopen("/dev/null", "w", stdout) ? 0 : 1;
}

// Writes the input and returns the file's UTF-16 name.
inline std::u16string write(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path().c_str(), "wb");
  if (file == nullptr) __builtin_trap();
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  return portability::utf8_to_utf16(path().data(), path().size());
}

}  // namespace fuzz_input
