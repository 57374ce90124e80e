// JPEG files checked by libjpeg-turbo, the format's reference decoder, before stb_image decodes them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace texture_codec {

// Whether libjpeg-turbo decodes the whole file without an error or a warning of corrupt data:
// stb_image goes on past data cut short, scans missing or out of order and bad entropy codes, and
// builds texels from memory it never wrote.
bool jpeg_decodes_cleanly(const std::uint8_t* data, std::size_t size);

}  // namespace texture_codec
