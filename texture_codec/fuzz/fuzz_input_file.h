// The file a reader fuzzer hands to its reader: each input is written to one private temporary file.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "codec_image.h"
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

// Runs an image loader on the input: it refuses, or returns an image no larger than the texels the
// file held, with 1 to 4 components.
template <typename Loader>
void load_image(Loader loader, const std::uint8_t* data, std::size_t size) {
  bool is_hdr = false;
  std::uint32_t components = 0;
  const texture_codec::image_ptr image = loader(write(data, size), 1, size % 2 == 1, is_hdr, components);
  if (image) {
    const std::uint64_t texels = std::uint64_t{image->dim_x} * image->dim_y * image->dim_z;
    if (texels > size || components < 1 || components > 4) __builtin_trap();
  }
}

}  // namespace fuzz_input
