// Compression of one image over the codec library, on worker threads when there are two or more.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec_library.h"

namespace texture_codec {

// Runs astcenc_compress_image once for each thread index from 0 to thread_count - 1 and returns the
// error that one of them reported, or success. A thread count of 1 compresses on the calling
// thread; more start that many workers, which the call joins before it returns.
astcenc_error compress_image_on_threads(astcenc_context* context, const astcenc_image& image,
                                        astcenc_swizzle swizzle, std::uint8_t* buffer, std::size_t buffer_length,
                                        std::uint32_t thread_count);

}  // namespace texture_codec
