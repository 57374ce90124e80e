// The "Compressor settings" report: one line a setting, values from column 33.
#include "codec_settings_report.h"

#include <cstdio>

#include "codec_options.h"

namespace texture_codec {
namespace {

// Maps each profile to its whole report line. A value outside the four cases yields the empty
// string, so the report then has no profile line.
const char* profile_line(astcenc_profile profile) {
  switch (profile) {
    case ASTCENC_PRF_LDR_SRGB: return "    Color profile:              LDR sRGB\n";
    case ASTCENC_PRF_LDR: return "    Color profile:              LDR linear\n";
    case ASTCENC_PRF_HDR_RGB_LDR_A: return "    Color profile:              HDR RGB + LDR A\n";
    case ASTCENC_PRF_HDR: return "    Color profile:              HDR RGBA\n";
  }
  return "";
}

}  // namespace

void print_compressor_settings(const astcenc_config& config, const command_options& options) {
  // This one flag decides both the printed 0 or 1 and whether the alpha scale radius line appears
  // at all.
  const bool alpha_weighting = (config.flags & ASTCENC_FLG_USE_ALPHA_WEIGHT) != 0;
  // The texel count per block, for example 6 x 6 x 1 = 36.
  const std::uint32_t block_texels = config.block_x * config.block_y * config.block_z;

  std::printf("Compressor settings\n");
  std::printf("===================\n\n");
  std::printf("%s", profile_line(config.profile));
  // A block of depth 1 prints as a 2D size, and any deeper block prints all three sides.
  if (config.block_z == 1) {
    std::printf("    Block size:                 %ux%u\n", config.block_x, config.block_y);
  } else {
    std::printf("    Block size:                 %ux%ux%u\n", config.block_x, config.block_y, config.block_z);
  }
  // Every block is encoded in 128 bits, so the bitrate is 128 over the block's texels. 4x4 gives
  // 8.00 bpp and 6x6 gives 3.56 bpp.
  std::printf("    Bitrate:                    %3.2f bpp\n", 128.0 / block_texels);
  std::printf("    Radius mean/stdev:          %u texels\n", config.v_rgba_radius);
  std::printf("    RGB power:                  %g\n", static_cast<double>(config.v_rgb_power));
  std::printf("    RGB base weight:            %g\n", static_cast<double>(config.v_rgb_base));
  std::printf("    RGB mean weight:            %g\n", static_cast<double>(config.v_rgb_mean));
  std::printf("    RGB stdev weight:           %g\n", static_cast<double>(config.v_rgb_stdev));
  std::printf("    RGB mean/stdev mixing:      %g\n", static_cast<double>(config.v_rgba_mean_stdev_mix));
  std::printf("    Alpha power:                %g\n", static_cast<double>(config.v_a_power));
  std::printf("    Alpha base weight:          %g\n", static_cast<double>(config.v_a_base));
  std::printf("    Alpha mean weight:          %g\n", static_cast<double>(config.v_a_mean));
  std::printf("    Alpha stdev weight:         %g\n", static_cast<double>(config.v_a_stdev));
  // The weighting is shown as the integer 1 or 0 rather than as a word.
  std::printf("    RGB alpha scale weight:     %d\n", alpha_weighting ? 1 : 0);
  if (alpha_weighting) std::printf("    Radius RGB alpha scale:     %u texels\n", config.a_scale_radius);
  std::printf("    R channel weight:           %g\n", static_cast<double>(config.cw_r_weight));
  std::printf("    G channel weight:           %g\n", static_cast<double>(config.cw_g_weight));
  std::printf("    B channel weight:           %g\n", static_cast<double>(config.cw_b_weight));
  std::printf("    A channel weight:           %g\n", static_cast<double>(config.cw_a_weight));
  std::printf("    Deblock artifact setting:   %g\n", static_cast<double>(config.b_deblock_weight));
  std::printf("    Block partition cutoff:     %u partitions\n", config.tune_partition_limit);
  std::printf("    PSNR cutoff:                %g dB\n", static_cast<double>(config.tune_db_limit));
  std::printf("    1->2 partition cutoff:      %g\n", static_cast<double>(config.tune_partition_early_out_limit));
  std::printf("    2 plane correlation cutoff: %g\n", static_cast<double>(config.tune_two_plane_early_out_limit));
  // The doubled percent sign prints one literal '%' after the value.
  std::printf("    Block mode centile cutoff:  %g%%\n", static_cast<double>(config.tune_block_mode_limit));
  std::printf("    Max refinement cutoff:      %u iterations\n", config.tune_refinement_limit);
  // thread_count is converted to int so that it matches the %d conversion.
  std::printf("    Compressor thread count:    %d\n", static_cast<int>(options.thread_count));
  // A blank line closes the report before whatever output follows.
  std::printf("\n");
}

}  // namespace texture_codec
