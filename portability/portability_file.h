// Files opened by their UTF-16 name, held by an owning handle.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace portability {

struct file_closer {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// Like _wfopen: opens the file that the UTF-16 name names, with a stdio mode such as "rb" or "wb".
// Returns an empty handle when the file does not open.
file_handle open_file(const std::u16string& name, const char* mode);

// Closes the file and tells whether everything written to it reached the file.
bool close_file(file_handle file);

// Bytes between the current position and the end of the file; nothing when the stream cannot tell.
std::optional<std::uint64_t> bytes_left(std::FILE* file);

// Like ReadFile at an OVERLAPPED offset: reads up to `size` bytes from `offset` of the file without
// moving the stream's position, so that several threads may read one file at once. Returns the
// count read, fewer only at the end of the file, or -1 when the read fails.
std::int64_t read_at(std::FILE* file, std::uint64_t offset, void* buffer, std::uint64_t size);

}  // namespace portability
