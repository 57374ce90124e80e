// Reading a payload whose length a file header claims, without trusting the claim, or a whole file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace texture_codec {

// Reads exactly `size` bytes from the current position. Returns nothing, without allocating, when
// the file holds fewer or when `size` bytes and the `alongside` bytes the caller will allocate
// while it holds them do not fit in memory (fits_in_memory), and nothing when the read comes up
// short.
std::unique_ptr<std::uint8_t[]> read_file_bytes(std::FILE* file, std::uint64_t size, std::uint64_t alongside);

// Reads exactly `size` bytes from the current position into `destination`; false when the file
// holds fewer or the read comes up short.
bool read_file_bytes_into(std::FILE* file, void* destination, std::uint64_t size);

// Whether `size` bytes are left from the current position; a stream that cannot tell its length (a
// pipe) is trusted up to the read itself.
bool file_holds(std::FILE* file, std::uint64_t size);

// Everything from the current position to the end of the file.
std::vector<std::uint8_t> read_whole_file(std::FILE* file);

// Moves the position `size` bytes forward; false when that would pass the end of the file.
bool skip_file_bytes(std::FILE* file, std::uint64_t size);

}  // namespace texture_codec
