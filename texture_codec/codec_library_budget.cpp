// What the codec library keeps resident, as measured on the installed library.
#include "codec_library_budget.h"

#include "codec_memory_budget.h"

namespace texture_codec {
namespace {

// A worker's stack and the library's scratch space for it: about 10 KB each, measured.
constexpr std::uint64_t worker_bytes = std::uint64_t{64} << 10;

}  // namespace

bool context_fits() {
  return fits_in_memory(astcenc_context_working_bytes());
}

bool compression_fits(const astcenc_config& config, const astcenc_image& image, astcenc_swizzle swizzle,
                      std::uint64_t payload_bytes, std::uint32_t thread_count) {
  return fits_in_memory(payload_bytes + astcenc_compress_working_bytes(config, image, swizzle) +
                        worker_bytes * thread_count);
}

}  // namespace texture_codec
