// OpenEXR files, opened by their UTF-16 names and read through the format's reference library.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "codec_exr_decoder.h"
#include "codec_file_bytes.h"
#include "codec_library_files.h"
#include "portability_file.h"

namespace texture_codec {
namespace {

std::int64_t read_file(const void* source, std::uint64_t offset, void* buffer, std::uint64_t size) {
  return portability::read_at(static_cast<std::FILE*>(const_cast<void*>(source)), offset, buffer, size);
}

std::int64_t read_memory(const void* source, std::uint64_t offset, void* buffer, std::uint64_t size) {
  const std::vector<std::uint8_t>& bytes = *static_cast<const std::vector<std::uint8_t>*>(source);
  if (offset >= bytes.size()) return 0;
  const std::uint64_t count = std::min<std::uint64_t>(size, bytes.size() - offset);
  std::memcpy(buffer, bytes.data() + offset, count);
  return static_cast<std::int64_t>(count);
}

// Chunks are read from the file as they are decoded, each thread into its own buffers, where the
// file's length is known; a stream that cannot tell it (a pipe) is read whole first.
image_ptr decode_exr_file(std::FILE* file, std::uint32_t dim_pad, bool y_flip) {
  if (const std::optional<std::uint64_t> size = portability::bytes_left(file)) {
    return decode_exr_image({read_file, file, *size, 0}, dim_pad, y_flip);
  }
  const std::vector<std::uint8_t> bytes = read_whole_file(file);
  return decode_exr_image({read_memory, &bytes, bytes.size(), bytes.size()}, dim_pad, y_flip);
}

}  // namespace

image_ptr load_exr_file(const std::u16string& file_name, std::uint32_t dim_pad, bool y_flip, bool& is_hdr,
                        std::uint32_t& component_count) {
  image_ptr image;
  if (const portability::file_handle file = portability::open_file(file_name, "rb")) {
    image = decode_exr_file(file.get(), dim_pad, y_flip);
  }
  if (!image) {
    print_load_failure(file_name);
    return nullptr;
  }
  is_hdr = true;
  component_count = 4;
  return image;
}

}  // namespace texture_codec
