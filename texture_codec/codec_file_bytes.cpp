// Header-claimed sizes are checked against the bytes really left before anything is allocated.
#include "codec_file_bytes.h"

#include <limits>
#include <new>
#include <optional>

#include "codec_memory_budget.h"
#include "portability_file.h"

namespace texture_codec {
// A stream whose length bytes_left cannot tell counts as holding the bytes, so only the later read
// can fail for it.
bool file_holds(std::FILE* file, std::uint64_t size) {
  const std::optional<std::uint64_t> left = portability::bytes_left(file);
  return !left || *left >= size;
}

std::unique_ptr<std::uint8_t[]> read_file_bytes(std::FILE* file, std::uint64_t size, std::uint64_t alongside) {
  // All three checks come before the allocation, so a size claimed by a header never allocates
  // more than the file holds or memory allows.
  if (!file_holds(file, size) || size > std::numeric_limits<std::size_t>::max() ||
      !fits_in_memory(size + alongside)) {
    return nullptr;
  }
  // The nothrow new makes a failed allocation return nullptr instead of throwing.
  std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[size]);
  if (!bytes || std::fread(bytes.get(), 1, size, file) != size) return nullptr;
  return bytes;
}

bool read_file_bytes_into(std::FILE* file, void* destination, std::uint64_t size) {
  return file_holds(file, size) && size <= std::numeric_limits<std::size_t>::max() &&
         std::fread(destination, 1, size, file) == size;
}

std::vector<std::uint8_t> read_whole_file(std::FILE* file) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  // The loop stops at the first fread that returns nothing, at end of file or on a read error.
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

bool skip_file_bytes(std::FILE* file, std::uint64_t size) {
  // fseek takes a long offset, so a larger size is refused instead of narrowed.
  if (!file_holds(file, size) || size > static_cast<std::uint64_t>(std::numeric_limits<long>::max())) {
    return false;
  }
  return std::fseek(file, static_cast<long>(size), SEEK_CUR) == 0;
}

}  // namespace texture_codec
