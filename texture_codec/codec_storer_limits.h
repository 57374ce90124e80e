// What the image libraries' writers can hold in their int arithmetic, and what a store through each
// keeps resident beside the image.
#pragma once

#include <cstdint>

namespace texture_codec {

// Each gives the bytes that a store of a width x height picture through that writer holds at its
// peak beside the image itself, or 0 when the writer's arithmetic cannot hold the picture.
std::uint64_t png_store_bytes(std::uint32_t width, std::uint32_t height);
std::uint64_t tga_store_bytes(std::uint32_t width, std::uint32_t height);
std::uint64_t bmp_store_bytes(std::uint32_t width, std::uint32_t height);
std::uint64_t hdr_store_bytes(std::uint32_t width, std::uint32_t height);
std::uint64_t exr_store_bytes(std::uint32_t width, std::uint32_t height);

// Rows of 4 floats a texel that the Radiance storer converts at a time: at least one, and no more
// than fill a few MiB.
std::uint32_t hdr_band_rows(std::uint32_t width);

// Whether a store that needs `store_bytes` (one of the above) may start: the writer holds the
// picture, and its buffers fit in memory beside the image and whatever else the call still holds.
bool store_fits(std::uint64_t store_bytes);

}  // namespace texture_codec
