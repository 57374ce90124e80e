// OpenEXR pictures decoded through the format's reference library (OpenEXRCore) into half-float
// images.
#pragma once

#include <cstdint>

#include "codec_image.h"

namespace texture_codec {

// The bytes of a file, read where the decoder asks for them.
struct exr_bytes {
  // Copies up to `size` bytes from `offset` into `buffer` and returns the count, fewer only past the
  // end, or -1. Called from several threads at once.
  std::int64_t (*read)(const void* source, std::uint64_t offset, void* buffer, std::uint64_t size);
  const void* source;
  std::uint64_t size;
  std::uint64_t held;  // of them kept in memory for the load: none where they are read from a file
};

// Decodes the first part of a file (level 0 of a tiled one) into a new 2D half-float image with a
// border of dim_pad texels, filled, and picture row r at image row r (dim_y - 1 - r with y_flip).
// R, G, B and A come from the channels choose_rgba_channels picks; a lone channel fills all four and
// a missing A is 1.0. Chunks decode on the call's threads (threads_for_call), fewer where their
// buffers would not fit in memory beside the image. Empty for a file it cannot read or will not
// hold, and for a picture whose image, with the decoding of one chunk, would not fit in memory: that
// is refused before anything is decoded.
image_ptr decode_exr_image(const exr_bytes& bytes, std::uint32_t dim_pad, bool y_flip);

}  // namespace texture_codec
