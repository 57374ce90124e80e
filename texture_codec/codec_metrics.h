// Error metrics of a test run: PSNR, alpha-weighted PSNR and, for HDR sources, mPSNR and LogRMSE.
#pragma once

#include <array>

#include "codec_library.h"

namespace texture_codec {

// Four compensated (Kahan) sums in single precision, one a lane R, G, B, A.
struct kahan_sum4 {
  std::array<float, 4> sum{};
  std::array<float, 4> compensation{};

  void add(const std::array<float, 4>& values);
};

// Sum over the exposures 2^low_fstop .. 2^high_fstop of the squared difference of both values'
// gamma-encoded 8-bit levels.
float mpsnr_fstop_sum(float value1, float value2, int low_fstop, int high_fstop);

// Base-2 logarithm by a ninth-order series; finite for every value >= 0, zero included.
float approximate_log2(float value);

// Prints the "Error metrics" report of the decoded image2 against the source image1 (which may
// have a border) over the channels that channel_count names; is_hdr adds the HDR lines.
void report_error_metrics(bool is_hdr, int channel_count, const astcenc_image& image1, const astcenc_image& image2,
                          int low_fstop, int high_fstop);

}  // namespace texture_codec
