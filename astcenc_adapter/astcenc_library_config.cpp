// The 2.0 configuration as the installed library takes it: option values brought into the range
// within which the library neither stops at an assertion nor searches without end.
#include <algorithm>
#include <cmath>

#include "astcenc_library.h"

namespace astcenc_v2 {
namespace {

// The installed library accepts partition index limits from 1 to 1024 and block mode centiles
// from 1 to 100.
constexpr std::uint32_t max_partition_index_limit = 1024;
constexpr std::uint32_t max_block_mode_limit = 100;
// Every iteration costs about the same again, without end (2^32 - 1 took hours a block). At 1024 a
// 4x4 block of the fast preset costs 0.6 ms, about half of the exhaustive preset's whole search, and
// no block of 4800 differed from 20000 iterations (at 256 none either, at 64 one, at 32 fourteen).
constexpr std::uint32_t max_refinement_limit = 1024;
// A larger channel weight stops the library at an assertion for some pictures: from 1e8 with half
// floats at the ends of their range (never at 3e7), from about 3e18 with 8-bit texels.
constexpr float max_channel_weight = 1e6f;

// NaN and negative weights count for nothing; the library refuses a configuration where all do.
float channel_weight(float weight) {
  return weight > 0.0f ? std::min(weight, max_channel_weight) : 0.0f;
}

}  // namespace

::astcenc_config to_library_config(const astcenc_config& config, ::astcenc_config base) {
  base.cw_r_weight = channel_weight(config.cw_r_weight);
  base.cw_g_weight = channel_weight(config.cw_g_weight);
  base.cw_b_weight = channel_weight(config.cw_b_weight);
  base.cw_a_weight = channel_weight(config.cw_a_weight);
  // No block of the library's depends on the alpha-weighting radius (none changed between radii
  // 0, 1, 3 and 20 in any profile, texel type or footprint tried), while its time grows with the
  // radius's square and a radius of 2^32 - 1 reads outside its buffers. Alpha weighting stays on.
  base.a_scale_radius = 0;
  const std::uint32_t partition_limit = std::clamp(config.tune_partition_limit, 1u, max_partition_index_limit);
  base.tune_2partition_index_limit = partition_limit;
  base.tune_3partition_index_limit = partition_limit;
  base.tune_4partition_index_limit = partition_limit;
  base.tune_block_mode_limit = std::clamp(config.tune_block_mode_limit, 1u, max_block_mode_limit);
  base.tune_refinement_limit = std::clamp(config.tune_refinement_limit, 1u, max_refinement_limit);
  base.tune_db_limit = config.tune_db_limit;
  base.tune_2_partition_early_out_limit_factor = config.tune_partition_early_out_limit;
  base.tune_2_plane_early_out_limit_correlation = config.tune_two_plane_early_out_limit;
  return base;
}

}  // namespace astcenc_v2
