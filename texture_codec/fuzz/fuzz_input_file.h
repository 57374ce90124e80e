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

// Decoding pictures beyond 128 x 128 texels costs time without reaching new code, so the library
// fuzzers pass over inputs that declare more.
constexpr std::uint64_t max_fuzzed_texels = std::uint64_t{1} << 14;

// Runs an image loader on the input: it refuses, or returns an image with 1 to 4 components whose
// first and last texels can be read. Odd-sized inputs are flipped and all get a border.
template <typename Loader>
texture_codec::image_ptr load_any_image(Loader loader, const std::uint8_t* data, std::size_t size) {
  bool is_hdr = false;
  std::uint32_t components = 0;
  texture_codec::image_ptr image = loader(write(data, size), 1, size % 2 == 1, is_hdr, components);
  if (image) {
    if (components < 1 || components > 4) __builtin_trap();
    const astcenc_v2::astcenc_image& i = *image;
    const std::uint32_t planes = i.dim_z == 1 ? 1 : i.dim_z + 2 * i.dim_pad;
    const std::size_t bytes = i.data_type == astcenc_v2::ASTCENC_TYPE_F16 ? 2 : 1;
    const std::size_t row_bytes = 4 * bytes * (i.dim_x + 2 * std::size_t{i.dim_pad});
    const auto* last_row = static_cast<const std::uint8_t*>(i.data[planes - 1][i.dim_y + 2 * i.dim_pad - 1]);
    volatile std::uint8_t first = *static_cast<const std::uint8_t*>(i.data[0][0]);
    volatile std::uint8_t last = last_row[row_bytes - 1];
    (void)first;
    (void)last;
  }
  return image;
}

// As load_any_image, for containers whose data is stored texel by texel: the image holds no more
// texels than the file held bytes.
template <typename Loader>
void load_image(Loader loader, const std::uint8_t* data, std::size_t size) {
  const texture_codec::image_ptr image = load_any_image(loader, data, size);
  if (image && std::uint64_t{image->dim_x} * image->dim_y * image->dim_z > size) __builtin_trap();
}

}  // namespace fuzz_input
