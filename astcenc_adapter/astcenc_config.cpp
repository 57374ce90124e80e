// astcenc_config_init: validation and the 2.0 search presets' tuning values.
#include <cmath>

#include "astcenc_library.h"

namespace astcenc_v2 {
namespace {

struct preset_tuning {
  float library_quality;  // the installed library's effort level
  std::uint32_t partition_limit;
  std::uint32_t block_mode_limit;
  std::uint32_t refinement_limit;
  // dB limit: the larger of (gentle_base - 19 log10 N) and (steep_base - 35 log10 N), N texels a block.
  float db_gentle_base;
  float db_steep_base;
  float partition_early_out_limit;
  float two_plane_early_out_limit;
};

// Indexed by astcenc_preset. The exhaustive preset has no dB limit: its 999 is out of reach.
constexpr preset_tuning preset_tunings[] = {
    {10.0f, 4, 50, 1, 63.0f, 85.0f, 1.0f, 0.50f},
    {60.0f, 25, 75, 2, 70.0f, 95.0f, 1.2f, 0.75f},
    {98.0f, 100, 95, 4, 77.0f, 105.0f, 2.5f, 0.95f},
    {100.0f, 1024, 100, 4, 999.0f, 999.0f, 1000.0f, 0.99f},
};

// A dB target means nothing for HDR data, so the HDR profiles search without one.
constexpr float no_db_limit = 999.0f;

struct block_footprint {
  std::uint32_t x, y, z;
};

constexpr block_footprint astc_footprints[] = {
    {4, 4, 1},  {5, 4, 1},  {5, 5, 1},  {6, 5, 1},  {6, 6, 1},  {8, 5, 1},   {8, 6, 1},
    {10, 5, 1}, {10, 6, 1}, {8, 8, 1},  {10, 8, 1}, {10, 10, 1}, {12, 10, 1}, {12, 12, 1},
    {3, 3, 3},  {4, 3, 3},  {4, 4, 3},  {4, 4, 4},  {5, 4, 4},  {5, 5, 4},   {5, 5, 5},
    {6, 5, 5},  {6, 6, 5},  {6, 6, 6},
};

bool is_astc_footprint(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  for (const block_footprint& footprint : astc_footprints) {
    if (footprint.x == x && footprint.y == y && footprint.z == z) return true;
  }
  return false;
}

constexpr std::uint32_t known_flags = ASTCENC_FLG_MAP_NORMAL | ASTCENC_FLG_MAP_MASK |
                                      ASTCENC_FLG_USE_ALPHA_WEIGHT | ASTCENC_FLG_USE_PERCEPTUAL;

}  // namespace

float library_quality(astcenc_preset preset) {
  return preset_tunings[preset].library_quality;
}

astcenc_error astcenc_config_init(astcenc_profile profile, std::uint32_t block_x, std::uint32_t block_y,
                                  std::uint32_t block_z, astcenc_preset preset, std::uint32_t flags,
                                  astcenc_config& config) {
  if (profile > ASTCENC_PRF_HDR) return ASTCENC_ERR_BAD_PROFILE;
  if (!is_astc_footprint(block_x, block_y, block_z)) return ASTCENC_ERR_BAD_BLOCK_SIZE;
  if (preset > ASTCENC_PRE_EXHAUSTIVE) return ASTCENC_ERR_BAD_PRESET;
  if ((flags & ~known_flags) != 0 ||
      ((flags & ASTCENC_FLG_MAP_NORMAL) && (flags & ASTCENC_FLG_MAP_MASK))) {
    return ASTCENC_ERR_BAD_FLAGS;
  }
  // The installed library checks the processor and the floating-point build on its own init.
  ::astcenc_config probe{};
  const astcenc_error library_status = from_library_error(::astcenc_config_init(
      static_cast<::astcenc_profile>(profile), block_x, block_y, block_z, library_quality(preset), flags, &probe));
  if (library_status != ASTCENC_SUCCESS) return library_status;

  const preset_tuning& tuning = preset_tunings[preset];
  const float log_texels = std::log10(static_cast<float>(block_x * block_y * block_z));
  const bool hdr = profile == ASTCENC_PRF_HDR_RGB_LDR_A || profile == ASTCENC_PRF_HDR;
  const float db_limit = preset == ASTCENC_PRE_EXHAUSTIVE || hdr
                             ? no_db_limit
                             : std::fmax(tuning.db_gentle_base - 19.0f * log_texels,
                                         tuning.db_steep_base - 35.0f * log_texels);

  config = astcenc_config{};
  config.profile = profile;
  config.flags = flags;
  config.block_x = block_x;
  config.block_y = block_y;
  config.block_z = block_z;
  // Neutral weighting: every texel and channel counts alike until an option says otherwise.
  config.v_rgb_power = 1.0f;
  config.v_rgb_base = 1.0f;
  config.v_a_power = 1.0f;
  config.v_a_base = 1.0f;
  config.cw_r_weight = 1.0f;
  config.cw_g_weight = 1.0f;
  config.cw_b_weight = 1.0f;
  config.cw_a_weight = 1.0f;
  config.tune_partition_limit = tuning.partition_limit;
  config.tune_block_mode_limit = tuning.block_mode_limit;
  config.tune_refinement_limit = tuning.refinement_limit;
  config.tune_db_limit = db_limit;
  config.tune_partition_early_out_limit = tuning.partition_early_out_limit;
  config.tune_two_plane_early_out_limit = tuning.two_plane_early_out_limit;
  config.preset = preset;
  return ASTCENC_SUCCESS;
}

}  // namespace astcenc_v2
