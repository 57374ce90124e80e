// The file a reader fuzzer hands to its reader: each input is written to one private memory file,
// which lives only as long as the process, so a run that crashes or times out leaves nothing behind.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec_image.h"
#include "portability_text.h"

namespace fuzz_input {

inline int descriptor() {
  static const int descriptor = ::memfd_create("codec_reader_fuzzer", 0);
  return descriptor;
}

// The reader opens the memory file by this name, as it would open any file.
inline const std::string& path() {
  static const std::string path = "/proc/self/fd/" + std::to_string(descriptor());
  return path;
}

// Silences the reader's messages.
inline int initialize() {
  return descriptor() >= 0 && std::freopen("/dev/null", "w", stdout) ? 0 : 1;
}

// Writes the input and returns the file's UTF-16 name.
inline std::u16string write(const std::uint8_t* data, std::size_t size) {
  if (::ftruncate(descriptor(), 0) != 0 || ::pwrite(descriptor(), data, size, 0) != static_cast<ssize_t>(size)) {
    __builtin_trap();
  }
  return portability::utf8_to_utf16(path().data(), path().size());
}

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
