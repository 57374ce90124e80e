// Codec context, compression and decompression: the 2.0 calls translated onto the installed library.
#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "astcenc_library.h"
#include "astcenc_texel_rules.h"

namespace astcenc_v2 {
namespace {

// More threads than this cannot be served: the library keeps working storage for each one.
constexpr std::uint32_t max_thread_count = 1024;
// The installed library accepts partition index limits from 1 to 1024.
constexpr std::uint32_t max_partition_index_limit = 1024;
constexpr std::uint32_t max_block_mode_limit = 100;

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

::astcenc_config to_library_config(const astcenc_config& config, ::astcenc_config base) {
  base.cw_r_weight = config.cw_r_weight;
  base.cw_g_weight = config.cw_g_weight;
  base.cw_b_weight = config.cw_b_weight;
  base.cw_a_weight = config.cw_a_weight;
  base.a_scale_radius = config.a_scale_radius;
  const std::uint32_t partition_limit = std::clamp(config.tune_partition_limit, 1u, max_partition_index_limit);
  base.tune_2partition_index_limit = partition_limit;
  base.tune_3partition_index_limit = partition_limit;
  base.tune_4partition_index_limit = partition_limit;
  base.tune_block_mode_limit = std::clamp(config.tune_block_mode_limit, 1u, max_block_mode_limit);
  base.tune_refinement_limit = std::max(config.tune_refinement_limit, 1u);
  base.tune_db_limit = config.tune_db_limit;
  base.tune_2_partition_early_out_limit_factor = config.tune_partition_early_out_limit;
  base.tune_2_plane_early_out_limit_correlation = config.tune_two_plane_early_out_limit;
  return base;
}

}  // namespace

// The 2.0 context: the library's context plus the state of the image being compressed, which the
// thread_count calls for that image share.
struct astcenc_context {
  ::astcenc_context* library = nullptr;
  std::uint32_t thread_count = 0;
  texel_rules rules{};

  std::mutex round_lock;
  bool round_started = false;
  std::uint32_t round_finished = 0;
  astcenc_error round_status = ASTCENC_SUCCESS;
  library_image round_image;

  ~astcenc_context() { ::astcenc_context_free(library); }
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

    auto made = std::make_unique<astcenc_context>();
    made->thread_count = thread_count;
    made->rules = texel_rules_for(config.profile, config.flags);
    const astcenc_error status =
        from_library_error(::astcenc_context_alloc(&library_config, thread_count, &made->library));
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

  // The first call for an image makes the one copy, if one is needed; the others wait for it.
  {
    std::lock_guard<std::mutex> guard(context->round_lock);
    if (!context->round_started) {
      context->round_started = true;
      try {
        prepare_library_image(image, swizzle, context->rules, context->round_image);
      } catch (const std::bad_alloc&) {
        context->round_status = ASTCENC_ERR_OUT_OF_MEM;
      }
    }
  }

  astcenc_error status = context->round_status;
  if (status == ASTCENC_SUCCESS) {
    status = from_library_error(::astcenc_compress_image(context->library, &context->round_image.image,
                                                         &context->round_image.swizzle, data_out, data_len,
                                                         thread_index));
  }

  // The last call for an image readies the context for the next one.
  std::lock_guard<std::mutex> guard(context->round_lock);
  if (++context->round_finished == context->thread_count) {
    ::astcenc_compress_reset(context->library);
    context->round_image = library_image();
    context->round_started = false;
    context->round_finished = 0;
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
  try {
    library_image target;
    prepare_library_image(image_out, swizzle, texel_rules{}, target);
    const astcenc_error status = from_library_error(
        ::astcenc_decompress_image(context->library, data, data_len, &target.image, &target.swizzle, 0));
    ::astcenc_decompress_reset(context->library);
    return status;
  } catch (const std::bad_alloc&) {
    return ASTCENC_ERR_OUT_OF_MEM;
  }
}

void astcenc_context_free(astcenc_context* context) {
  delete context;
}

std::uint64_t astcenc_compress_working_bytes(const astcenc_config& config, const astcenc_image& image,
                                             astcenc_swizzle swizzle) {
  const std::uint64_t texels = std::uint64_t{image.dim_x} * image.dim_y * image.dim_z;
  const bool copied =
      image.dim_pad != 0 || breaks_texel_rules(image, swizzle, texel_rules_for(config.profile, config.flags));
  const std::uint64_t copy_bytes = copied ? 4 * texels * bytes_per_channel(image.data_type) : 0;
  // Measured: with an alpha-weighting radius the library keeps one float a texel, whatever the data
  // type (and with the radius alone, as much).
  const std::uint64_t alpha_bytes = config.a_scale_radius != 0 ? 4 * texels : 0;
  return copy_bytes + alpha_bytes + sizeof(void*) * std::uint64_t{image.dim_z};
}

}  // namespace astcenc_v2
