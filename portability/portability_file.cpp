// Wide-name file open over the UTF-8 file system of Linux.
#include "portability_file.h"

#include <sys/stat.h>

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

}  // namespace portability
