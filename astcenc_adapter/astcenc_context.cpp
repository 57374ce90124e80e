// Codec context, compression and decompression: the 2.0 calls translated onto the installed library.
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "astcenc_library.h"
#include "astcenc_library_bands.h"
#include "astcenc_texel_rules.h"

namespace astcenc_v2 {
namespace {

// More threads than this cannot be served: the library keeps working storage for each one.
constexpr std::uint32_t max_thread_count = 1024;
// The library's context takes about 32.6 MiB of address space and 226 KiB more a thread (measured
// for every footprint and preset), and its allocation writes through pointers it never checks, a
// segmentation fault where memory runs out. It is called only where a little more can be had.
constexpr std::size_t library_context_bytes = std::size_t{34} << 20;
constexpr std::size_t library_thread_bytes = std::size_t{256} << 10;

bool address_space_available(std::size_t bytes) {
  void* const probe = std::malloc(bytes);
  std::free(probe);
  return probe != nullptr;
}

// An image as the installed library takes it: one tightly packed slice a depth texel, and the
// swizzle to take it with.
struct library_image {
  ::astcenc_image image{};
  ::astcenc_swizzle swizzle{};
  std::vector<void*> slices;
  // Only for an image with a border, or with values the library cannot take. Half floats are
  // written as such, so the copy is made of them.
  std::unique_ptr<std::uint16_t[]> copy;
};

std::size_t bytes_per_channel(astcenc_type type) {
  return type == ASTCENC_TYPE_F16 ? 2 : 1;
}

::astcenc_swizzle library_swizzle(astcenc_swizzle swizzle) {
  return {static_cast<::astcenc_swz>(swizzle.r), static_cast<::astcenc_swz>(swizzle.g),
          static_cast<::astcenc_swz>(swizzle.b), static_cast<::astcenc_swz>(swizzle.a)};
}

// The first texel of row y of depth slice z, past the border.
const std::uint8_t* image_row(const astcenc_image& image, std::uint32_t z, std::uint32_t y) {
  void** const* plane = image.data + (image.dim_z == 1 ? 0 : z + image.dim_pad);
  const auto* row = static_cast<const std::uint8_t*>((*plane)[y + image.dim_pad]);
  return row + std::size_t{4} * image.dim_pad * bytes_per_channel(image.data_type);
}

bool breaks_texel_rules(const astcenc_image& image, const astcenc_swizzle& swizzle, const texel_rules& rules) {
  if (image.data_type != ASTCENC_TYPE_F16 || !rules.any()) return false;
  for (std::uint32_t z = 0; z < image.dim_z; ++z) {
    for (std::uint32_t y = 0; y < image.dim_y; ++y) {
      const auto* row = reinterpret_cast<const std::uint16_t*>(image_row(image, z, y));
      if (texel_row_breaks_rules(row, image.dim_x, swizzle, rules)) return true;
    }
  }
  return false;
}

// Points the library at the image's own slices when it has no border and every value is one the
// library takes; otherwise makes one packed copy for it, with the swizzle applied and each value
// that the rules forbid replaced.
void prepare_library_image(const astcenc_image& image, const astcenc_swizzle& swizzle, const texel_rules& rules,
                           library_image& out) {
  constexpr astcenc_swizzle identity{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
  const bool within_rules = !breaks_texel_rules(image, swizzle, rules);
  out.image.dim_x = image.dim_x;
  out.image.dim_y = image.dim_y;
  out.image.dim_z = image.dim_z;
  out.image.data_type = image.data_type == ASTCENC_TYPE_F16 ? ::ASTCENC_TYPE_F16 : ::ASTCENC_TYPE_U8;
  out.swizzle = library_swizzle(within_rules ? swizzle : identity);
  out.slices.resize(image.dim_z);
  out.image.data = out.slices.data();
  if (image.dim_pad == 0 && within_rules) {
    for (std::uint32_t z = 0; z < image.dim_z; ++z) out.slices[z] = image.data[z][0];
    return;
  }
  const std::size_t row_bytes = std::size_t{4} * image.dim_x * bytes_per_channel(image.data_type);
  const std::size_t slice_bytes = row_bytes * image.dim_y;
  out.copy.reset(new std::uint16_t[(slice_bytes * image.dim_z + 1) / 2]);
  auto* const copy = reinterpret_cast<std::uint8_t*>(out.copy.get());
  for (std::uint32_t z = 0; z < image.dim_z; ++z) {
    std::uint8_t* slice = copy + slice_bytes * z;
    out.slices[z] = slice;
    for (std::uint32_t y = 0; y < image.dim_y; ++y) {
      const std::uint8_t* row = image_row(image, z, y);
      std::uint8_t* target = slice + row_bytes * y;
      if (within_rules) {
        std::copy_n(row, row_bytes, target);
      } else {
        write_texel_row_within_rules(reinterpret_cast<const std::uint16_t*>(row), image.dim_x, swizzle, rules,
                                     reinterpret_cast<std::uint16_t*>(target));
      }
    }
  }
}

bool is_valid_swizzle(astcenc_swizzle swizzle, bool allow_z) {
  const astcenc_swz selectors[] = {swizzle.r, swizzle.g, swizzle.b, swizzle.a};
  const astcenc_swz highest = allow_z ? ASTCENC_SWZ_Z : ASTCENC_SWZ_1;
  for (astcenc_swz selector : selectors) {
    if (selector > highest) return false;
  }
  return true;
}

bool is_valid_image(const astcenc_image& image) {
  return image.data != nullptr && image.dim_x != 0 && image.dim_y != 0 && image.dim_z != 0 &&
         (image.data_type == ASTCENC_TYPE_U8 || image.data_type == ASTCENC_TYPE_F16);
}

template <typename library_call>
astcenc_error call_library(const library_call& call) {
  try {
    return from_library_error(call());
  } catch (const std::bad_alloc&) {
    return ASTCENC_ERR_OUT_OF_MEM;
  } catch (...) {
    // A failure the library has no code for: it ends this call, never the caller's process.
    return ASTCENC_ERR_NOT_IMPLEMENTED;
  }
}

// Rows first_row to first_row + row_count - 1 of a packed one-slice picture, as a picture. A picture
// handed over whole (one band) is used as it is, whatever its depth.
struct band_view {
  void* slice;
  ::astcenc_image image;

  band_view(const ::astcenc_image& whole, const library_band& band) {
    const std::size_t row_bytes = std::size_t{4} * whole.dim_x * (whole.data_type == ::ASTCENC_TYPE_F16 ? 2 : 1);
    slice = static_cast<std::uint8_t*>(whole.data[0]) + row_bytes * band.first_row;
    image = {whole.dim_x, band.row_count, 1, whole.data_type, &slice};
  }
};

}  // namespace

// The 2.0 context: the library's context plus the state of the image being compressed, which the
// thread_count calls for that image share. A picture beyond the library's limits is compressed
// band after band: every call for the image takes part in each band under way when it comes, and
// the last to leave a band readies the library for the next.
struct astcenc_context {
  ::astcenc_context* library = nullptr;
  std::uint32_t block_x = 0;
  std::uint32_t block_y = 0;
  std::uint32_t thread_count = 0;
  texel_rules rules{};
  std::uint64_t slice_texel_limit = 0;  // 0: the library's measured limit for the image's type

  std::mutex round_lock;
  std::condition_variable band_finished;
  bool round_started = false;
  std::uint32_t round_finished = 0;
  astcenc_error round_status = ASTCENC_SUCCESS;
  library_image round_image;
  band_plan round_bands{};
  std::uint32_t round_band = 0;
  std::uint32_t calls_in_band = 0;

  ~astcenc_context() { ::astcenc_context_free(library); }

  band_plan plan_for(const astcenc_image& image) const {
    const std::uint64_t limit = slice_texel_limit != 0 ? slice_texel_limit : library_slice_texel_limit(image.data_type);
    return plan_library_bands(image.dim_x, image.dim_y, image.dim_z, block_y, limit);
  }

  // Where a band's blocks start in the ASTC data; a band starts on a block row.
  std::size_t band_offset(std::uint32_t dim_x, const library_band& band) const {
    return std::size_t{16} * ((dim_x + block_x - 1) / block_x) * (band.first_row / block_y);
  }

  astcenc_error start_round(const astcenc_image& image, const astcenc_swizzle& swizzle) {
    round_bands = plan_for(image);
    if (round_bands.band_count == 0) return ASTCENC_ERR_BAD_PARAM;
    try {
      prepare_library_image(image, swizzle, rules, round_image);
    } catch (const std::bad_alloc&) {
      return ASTCENC_ERR_OUT_OF_MEM;
    }
    return ASTCENC_SUCCESS;
  }

  astcenc_error compress_band(std::uint32_t index, std::uint8_t* data_out, std::size_t data_len,
                              std::uint32_t thread_index) {
    const library_band band = band_at(round_bands, round_image.image.dim_y, index);
    band_view view(round_image.image, band);
    ::astcenc_image* const image = round_bands.band_count == 1 ? &round_image.image : &view.image;
    const std::size_t offset = std::min(data_len, band_offset(round_image.image.dim_x, band));
    return call_library([&] {
      return ::astcenc_compress_image(library, image, &round_image.swizzle, data_out + offset, data_len - offset,
                                      thread_index);
    });
  }
};

astcenc_error astcenc_context_alloc(const astcenc_config& config, std::uint32_t thread_count,
                                    astcenc_context** context) {
  if (context == nullptr || thread_count == 0) return ASTCENC_ERR_BAD_PARAM;
  if (thread_count > max_thread_count) return ASTCENC_ERR_OUT_OF_MEM;
  if (config.preset > ASTCENC_PRE_EXHAUSTIVE || config.profile > ASTCENC_PRF_HDR) return ASTCENC_ERR_BAD_PARAM;
  try {
    ::astcenc_config defaults{};
    const astcenc_error init_status = from_library_error(::astcenc_config_init(
        static_cast<::astcenc_profile>(config.profile), config.block_x, config.block_y, config.block_z,
        library_quality(config.preset), config.flags, &defaults));
    if (init_status != ASTCENC_SUCCESS) return init_status;
    const ::astcenc_config library_config = to_library_config(config, defaults);

    if (!address_space_available(library_context_bytes + library_thread_bytes * thread_count)) {
      return ASTCENC_ERR_OUT_OF_MEM;
    }
    auto made = std::make_unique<astcenc_context>();
    made->block_x = config.block_x;
    made->block_y = config.block_y;
    made->thread_count = thread_count;
    made->rules = texel_rules_for(config.profile, config.flags);
    const astcenc_error status =
        call_library([&] { return ::astcenc_context_alloc(&library_config, thread_count, &made->library); });
    if (status != ASTCENC_SUCCESS) return status;
    *context = made.release();
    return ASTCENC_SUCCESS;
  } catch (const std::bad_alloc&) {
    return ASTCENC_ERR_OUT_OF_MEM;
  }
}

astcenc_error astcenc_compress_image(astcenc_context* context, const astcenc_image& image,
                                     astcenc_swizzle swizzle, std::uint8_t* data_out,
                                     std::size_t data_len, std::uint32_t thread_index) {
  if (context == nullptr) return ASTCENC_ERR_BAD_CONTEXT;
  if (thread_index >= context->thread_count || !is_valid_image(image) || data_out == nullptr) {
    return ASTCENC_ERR_BAD_PARAM;
  }
  if (!is_valid_swizzle(swizzle, false)) return ASTCENC_ERR_BAD_SWIZZLE;

  std::unique_lock<std::mutex> lock(context->round_lock);
  // The first call for an image makes the one copy, if one is needed, and the plan of its bands.
  if (!context->round_started) {
    context->round_started = true;
    context->round_status = context->start_round(image, swizzle);
  }
  // After a failure no band starts, so the other calls stop as soon as the library lets them.
  while (context->round_status == ASTCENC_SUCCESS && context->round_band < context->round_bands.band_count) {
    const std::uint32_t band = context->round_band;
    ++context->calls_in_band;
    lock.unlock();
    const astcenc_error status = context->compress_band(band, data_out, data_len, thread_index);
    lock.lock();
    if (status != ASTCENC_SUCCESS) context->round_status = status;
    if (--context->calls_in_band == 0) {
      ::astcenc_compress_reset(context->library);
      ++context->round_band;
      context->band_finished.notify_all();
    } else {
      context->band_finished.wait(lock, [&] { return context->round_band != band; });
    }
  }
  const astcenc_error status = context->round_status;

  // The last call for an image readies the context for the next one; the last to leave each band has
  // reset the library already.
  if (++context->round_finished == context->thread_count) {
    context->round_image = library_image();
    context->round_started = false;
    context->round_finished = 0;
    context->round_band = 0;
    context->round_status = ASTCENC_SUCCESS;
  }
  return status;
}

astcenc_error astcenc_decompress_image(astcenc_context* context, const std::uint8_t* data,
                                       std::size_t data_len, astcenc_image& image_out,
                                       astcenc_swizzle swizzle) {
  if (context == nullptr) return ASTCENC_ERR_BAD_CONTEXT;
  if (!is_valid_image(image_out) || image_out.dim_pad != 0 || data == nullptr) return ASTCENC_ERR_BAD_PARAM;
  if (!is_valid_swizzle(swizzle, true)) return ASTCENC_ERR_BAD_SWIZZLE;
  const band_plan bands = context->plan_for(image_out);
  if (bands.band_count == 0) return ASTCENC_ERR_BAD_PARAM;
  library_image target;
  try {
    prepare_library_image(image_out, swizzle, texel_rules{}, target);
  } catch (const std::bad_alloc&) {
    return ASTCENC_ERR_OUT_OF_MEM;
  }
  astcenc_error status = ASTCENC_SUCCESS;
  for (std::uint32_t index = 0; index < bands.band_count && status == ASTCENC_SUCCESS; ++index) {
    const library_band band = band_at(bands, image_out.dim_y, index);
    band_view view(target.image, band);
    ::astcenc_image* const band_image = bands.band_count == 1 ? &target.image : &view.image;
    const std::size_t offset = std::min(data_len, context->band_offset(image_out.dim_x, band));
    status = call_library([&] {
      return ::astcenc_decompress_image(context->library, data + offset, data_len - offset, band_image,
                                        &target.swizzle, 0);
    });
    ::astcenc_decompress_reset(context->library);
  }
  return status;
}

void astcenc_context_free(astcenc_context* context) {
  delete context;
}

std::uint64_t astcenc_context_working_bytes() {
  return library_context_bytes;
}

std::uint64_t astcenc_compress_working_bytes(const astcenc_config& config, const astcenc_image& image,
                                             astcenc_swizzle swizzle) {
  const std::uint64_t texels = std::uint64_t{image.dim_x} * image.dim_y * image.dim_z;
  const bool copied =
      image.dim_pad != 0 || breaks_texel_rules(image, swizzle, texel_rules_for(config.profile, config.flags));
  const std::uint64_t copy_bytes = copied ? 4 * texels * bytes_per_channel(image.data_type) : 0;
  // The library gets no alpha-weighting radius, so it keeps no per-texel alpha buffer.
  return copy_bytes + sizeof(void*) * std::uint64_t{image.dim_z};
}

void set_slice_texel_limit(astcenc_context* context, std::uint64_t slice_texel_limit) {
  context->slice_texel_limit = slice_texel_limit;
}

}  // namespace astcenc_v2
