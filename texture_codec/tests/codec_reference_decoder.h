// A decoder that calls the installed codec library directly, as the reference for what it decodes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace codec_test {

// The texels of a 2D ".astc" file as 8-bit RGBA, rows in file order, decoded by the installed
// library itself under the LDR linear or LDR sRGB profile.
std::vector<std::uint8_t> decode_with_installed_library(const std::filesystem::path& astc_file, bool srgb);

}  // namespace codec_test
