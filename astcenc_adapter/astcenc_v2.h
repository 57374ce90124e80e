// The ASTC codec library's 2.0 interface, as the texture codec front end calls it, over the installed
// library. Only this folder includes the installed library's own header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace astcenc_v2 {

enum astcenc_error : std::uint32_t {
  ASTCENC_SUCCESS = 0,
  ASTCENC_ERR_OUT_OF_MEM,
  ASTCENC_ERR_BAD_CPU_FLOAT,
  ASTCENC_ERR_BAD_CPU_ISA,
  ASTCENC_ERR_BAD_PARAM,
  ASTCENC_ERR_BAD_BLOCK_SIZE,
  ASTCENC_ERR_BAD_PROFILE,
  ASTCENC_ERR_BAD_PRESET,
  ASTCENC_ERR_BAD_SWIZZLE,
  ASTCENC_ERR_BAD_FLAGS,
  ASTCENC_ERR_BAD_CONTEXT,
  ASTCENC_ERR_NOT_IMPLEMENTED,
};

enum astcenc_profile : std::uint32_t {
  ASTCENC_PRF_LDR_SRGB = 0,
  ASTCENC_PRF_LDR = 1,
  ASTCENC_PRF_HDR_RGB_LDR_A = 2,
  ASTCENC_PRF_HDR = 3,
};

enum astcenc_preset : std::uint32_t {
  ASTCENC_PRE_FAST = 0,
  ASTCENC_PRE_MEDIUM = 1,
  ASTCENC_PRE_THOROUGH = 2,
  ASTCENC_PRE_EXHAUSTIVE = 3,
};

constexpr std::uint32_t ASTCENC_FLG_MAP_NORMAL = 1;
constexpr std::uint32_t ASTCENC_FLG_MAP_MASK = 2;
constexpr std::uint32_t ASTCENC_FLG_USE_ALPHA_WEIGHT = 4;
constexpr std::uint32_t ASTCENC_FLG_USE_PERCEPTUAL = 8;

enum astcenc_swz : std::uint32_t {
  ASTCENC_SWZ_R = 0,
  ASTCENC_SWZ_G = 1,
  ASTCENC_SWZ_B = 2,
  ASTCENC_SWZ_A = 3,
  ASTCENC_SWZ_0 = 4,
  ASTCENC_SWZ_1 = 5,
  ASTCENC_SWZ_Z = 6,  // decoding only: Z rebuilt from a unit-length X+Y normal
};

struct astcenc_swizzle {
  astcenc_swz r;
  astcenc_swz g;
  astcenc_swz b;
  astcenc_swz a;
};

enum astcenc_type : std::uint32_t {
  ASTCENC_TYPE_U8 = 0,   // 8-bit unsigned normalised channels
  ASTCENC_TYPE_F16 = 1,  // IEEE 754 half-float channels
};

// Codec configuration. astcenc_config_init fills every field; callers may then edit single fields
// before astcenc_context_alloc.
struct astcenc_config {
  astcenc_profile profile;
  std::uint32_t flags;
  std::uint32_t block_x;
  std::uint32_t block_y;
  std::uint32_t block_z;
  // Mean/stdev error weighting ("-v", "-va") and deblocking ("-b"). Kept and reported, but the
  // installed library no longer has these heuristics, so they do not change the encoding.
  std::uint32_t v_rgba_radius;
  float v_rgba_mean_stdev_mix;
  float v_rgb_power;
  float v_rgb_base;
  float v_rgb_mean;
  float v_rgb_stdev;
  float v_a_power;
  float v_a_base;
  float v_a_mean;
  float v_a_stdev;
  float cw_r_weight;
  float cw_g_weight;
  float cw_b_weight;
  float cw_a_weight;
  std::uint32_t a_scale_radius;
  float b_deblock_weight;
  std::uint32_t tune_partition_limit;
  std::uint32_t tune_block_mode_limit;
  std::uint32_t tune_refinement_limit;
  float tune_db_limit;
  float tune_partition_early_out_limit;
  float tune_two_plane_early_out_limit;
  // The search preset given to astcenc_config_init; context allocation derives the library's effort
  // level from it.
  astcenc_preset preset;
};

// An uncompressed image with a border of dim_pad texels on every side. data[z][y] is the first
// channel value of stored row y of stored plane z; a 2D image (dim_z 1) has no border planes.
struct astcenc_image {
  std::uint32_t dim_x;
  std::uint32_t dim_y;
  std::uint32_t dim_z;
  std::uint32_t dim_pad;
  astcenc_type data_type;
  void*** data;
};

struct astcenc_context;

// Fills config for a profile, block size, preset and flags. Fails with ASTCENC_ERR_BAD_PROFILE,
// _BAD_BLOCK_SIZE (a size that is not an ASTC 2D or 3D footprint), _BAD_PRESET, _BAD_FLAGS (unknown
// bits, or normal map together with mask), or the library's CPU checks (_BAD_CPU_FLOAT, _BAD_CPU_ISA).
astcenc_error astcenc_config_init(astcenc_profile profile, std::uint32_t block_x, std::uint32_t block_y,
                                  std::uint32_t block_z, astcenc_preset preset, std::uint32_t flags,
                                  astcenc_config& config);

// Makes a context that serves thread_count concurrent compression calls. The context keeps its own
// copy of the configuration. A thread count of 0 is ASTCENC_ERR_BAD_PARAM; more threads than the
// library can serve give ASTCENC_ERR_OUT_OF_MEM.
astcenc_error astcenc_context_alloc(const astcenc_config& config, std::uint32_t thread_count,
                                    astcenc_context** context);

// Compresses the image into data_out (16 bytes a block). Each image is compressed by exactly
// thread_count calls, one for each thread index, which may run at the same time and share the work.
// A picture past the installed library's limits goes to it in bands of block rows; one that no band
// can hold (a volume's slice past the limit, or not one block row within it) is ASTCENC_ERR_BAD_PARAM.
// A failure in one call, an allocation included, is returned by every call, and the others stop at
// the end of the band under way.
astcenc_error astcenc_compress_image(astcenc_context* context, const astcenc_image& image,
                                     astcenc_swizzle swizzle, std::uint8_t* data_out,
                                     std::size_t data_len, std::uint32_t thread_index);

// Decodes ASTC data into image_out, which must have no border, on the calling thread.
astcenc_error astcenc_decompress_image(astcenc_context* context, const std::uint8_t* data,
                                       std::size_t data_len, astcenc_image& image_out,
                                       astcenc_swizzle swizzle);

// The bytes a context keeps resident: the library's block-size tables, allocated at once (32.4 MB
// for 12x12 blocks, the largest of any footprint), whatever the thread count.
std::uint64_t astcenc_context_working_bytes();

// The bytes that compressing `image` under `config` keeps resident beside the image and the output,
// at its peak: a packed copy, made for an image with a border or with values the library cannot take,
// and the library's own buffers of a value a texel.
std::uint64_t astcenc_compress_working_bytes(const astcenc_config& config, const astcenc_image& image,
                                             astcenc_swizzle swizzle);

void astcenc_context_free(astcenc_context* context);

// The name of an error code, such as "ASTCENC_ERR_BAD_FLAGS"; never null.
const char* astcenc_get_error_string(astcenc_error status);

struct context_deleter {
  void operator()(astcenc_context* context) const { astcenc_context_free(context); }
};
using context_handle = std::unique_ptr<astcenc_context, context_deleter>;

}  // namespace astcenc_v2
