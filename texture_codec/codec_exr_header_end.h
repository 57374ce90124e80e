// Where an OpenEXR file's headers end and its first part's chunk table begins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace texture_codec {

// The offset of the first byte after the file's headers (every part's, in a file of several), read
// from the attribute sizes alone; nothing when the file ends before its headers do.
std::optional<std::uint64_t> exr_header_end(const std::uint8_t* bytes, std::size_t size);

}  // namespace texture_codec
