// The codec library's steps, context and compression, each weighed as a whole before it starts.
#pragma once

#include <cstdint>

#include "codec_library.h"

namespace texture_codec {

// Whether the library's context fits in the memory left beside what the call holds.
bool context_fits();

// Whether compressing `image` into `payload_bytes` of ASTC data on `thread_count` threads fits in
// the memory left beside what the call holds already: the payload, the adapter's and the library's
// working buffers and each worker's share.
bool compression_fits(const astcenc_config& config, const astcenc_image& image, astcenc_swizzle swizzle,
                      std::uint64_t payload_bytes, std::uint32_t thread_count);

}  // namespace texture_codec
