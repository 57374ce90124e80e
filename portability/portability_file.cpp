// Wide-name file open over the UTF-8 file system of Linux.
#include "portability_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "portability_text.h"

namespace portability {

file_handle open_file(const std::u16string& name, const char* mode) {
  file_handle file(std::fopen(utf16_to_utf8(name).c_str(), mode));
  // Linux opens a folder for reading where Windows refuses it; refuse it here as well.
  struct stat status {};
  if (file && fstat(fileno(file.get()), &status) == 0 && S_ISDIR(status.st_mode)) return {};
  return file;
}

bool close_file(file_handle file) {
  return std::fclose(file.release()) == 0;
}

std::optional<std::uint64_t> bytes_left(std::FILE* file) {
  struct stat status {};
  const long position = std::ftell(file);
  if (position < 0 || fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  if (status.st_size < position) return 0;
  return static_cast<std::uint64_t>(status.st_size - position);
}

std::int64_t read_at(std::FILE* file, std::uint64_t offset, void* buffer, std::uint64_t size) {
  constexpr auto max_offset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  if (offset > max_offset || size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return -1;
  std::uint64_t done = 0;
  // pread may stop early at a signal or at its own per-call limit.
  while (done < size && offset + done <= max_offset) {
    const ssize_t count = pread(fileno(file), static_cast<char*>(buffer) + done, size - done,
                                static_cast<off_t>(offset + done));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return -1;
    if (count == 0) break;
    done += static_cast<std::uint64_t>(count);
  }
  return static_cast<std::int64_t>(done);
}

}  // namespace portability
