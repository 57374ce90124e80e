// Error metrics, computed in single precision step by step so that every run prints the same digits.
#include "codec_metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "codec_half.h"

namespace texture_codec {
namespace {

// An 8-bit sample is multiplied by this constant instead of being divided by 255. The two can
// round differently, and that would change the printed digits.
constexpr float unorm8_scale = 0.003921569f;  // 1/255 in single precision
constexpr float largest_half = 65504.0f;
constexpr float gamma_exponent = 0.45454544f;  // 1/2.2 as both round in single precision
// This is reported in place of a PSNR when the error sum is exactly zero, where the logarithm
// would be infinite.
constexpr float zero_error_psnr = 999.0f;

// Lanes R, G, B, A that each channel count compares; a grey-with-alpha source holds grey in B.
constexpr std::array<std::array<bool, 4>, 5> channel_masks = {{
    {false, false, false, false},
    {true, true, true, false},
    {false, false, true, true},
    {true, true, true, false},
    {true, true, true, true},
}};

// The float is reinterpreted through memcpy, which keeps the copy defined where a pointer cast
// would not be.
float bits_to_float(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

std::int32_t float_to_bits(float value) {
  std::int32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// 2^f for the exposure f: f + 127 in the exponent field; beyond the normal range the power that
// float arithmetic gives (0 or infinity), which the field cannot hold.
float exposure_scale(std::int64_t fstop) {
  if (fstop < -126 || fstop > 127) return std::ldexp(1.0f, static_cast<int>(fstop));
  // Example: fstop 3 puts 130 in the exponent field, which is the bit pattern of 8.0. Fstop -126
  // puts 1 there, which is the smallest normal float.
  return bits_to_float(static_cast<std::uint32_t>(fstop + 127) << 23);
}

// The value under the exposure scale goes through the gamma and comes out as an unrounded level
// from 0 to 255. With an infinite scale, a zero value gives infinity times zero, which is NaN and
// so becomes 0. Any positive value gives infinity, which is clamped to 255.
float gamma_level(float scale, float value) {
  const float level = 255.0f * std::pow(scale * value, gamma_exponent);
  if (!(level > 0.0f)) return 0.0f;  // NaN too
  return std::min(level, 255.0f);
}

float psnr(float samples, float error_sum) {
  return error_sum == 0.0f ? zero_error_psnr : 10.0f * std::log10(samples / error_sum);
}

// Texel (x, y, z) of an image, located by its own border, as four floats: 8-bit values scaled to
// 0..1, half floats clamped to 0..65504 with NaN as 0.
std::array<float, 4> read_texel(const astcenc_image& image, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  // Every row and plane has a border of dim_pad texels before it, so texel (x, y, z) sits at
  // (x+pad, y+pad, z+pad). A single-plane image has no border in z and uses plane 0. Example: pad
  // 2 and x 1 give element 12, the R of that texel.
  const std::uint32_t pad = image.dim_pad;
  const std::uint32_t plane = image.dim_z == 1 ? 0 : z + pad;
  const std::size_t first = std::size_t{4} * (x + pad);
  std::array<float, 4> texel{};
  if (image.data_type == ASTCENC_TYPE_U8) {
    const auto* row = static_cast<const std::uint8_t*>(image.data[plane][y + pad]);
    for (int c = 0; c < 4; ++c) texel[c] = static_cast<float>(row[first + c]) * unorm8_scale;
  } else {
    const auto* row = static_cast<const std::uint16_t*>(image.data[plane][y + pad]);
    for (int c = 0; c < 4; ++c) {
      const float value = half_to_float(row[first + c]);
      // The comparison is false for NaN and for negative values, so both read as 0. Infinity is
      // clamped to 65504.
      texel[c] = value > 0.0f ? std::min(value, largest_half) : 0.0f;
    }
  }
  return texel;
}

// These are the per-lane running sums of one comparison: plain, alpha-weighted, log2 and mPSNR
// squared errors. It also keeps the largest source R, G or B value seen.
struct error_sums {
  kahan_sum4 squared;
  kahan_sum4 alpha_weighted;
  kahan_sum4 log;
  kahan_sum4 mpsnr;
  float peak = 0.0f;
};

void add_texel(error_sums& sums, const std::array<float, 4>& t1, const std::array<float, 4>& t2, bool is_hdr,
               int low_fstop, int high_fstop) {
  // peak follows only the source image's colour lanes, never its alpha and never the decoded
  // image.
  sums.peak = std::max(std::max(t1[0], t1[1]), std::max(t1[2], sums.peak));
  std::array<float, 4> squared{}, weighted{}, log{}, mpsnr{};
  for (int c = 0; c < 4; ++c) {
    const float difference = t1[c] - t2[c];
    squared[c] = difference * difference;
    // Colour differences are scaled by the source alpha before squaring, so an error under alpha 0
    // counts for nothing. The alpha lane's own error is not scaled.
    const float alpha_scaled = c < 3 ? t1[3] * difference : difference;
    weighted[c] = alpha_scaled * alpha_scaled;
    // The log and mPSNR terms are computed and added only for HDR sources. Otherwise their sums
    // stay zero.
    if (is_hdr) {
      const float log_difference = approximate_log2(t1[c]) - approximate_log2(t2[c]);
      log[c] = log_difference * log_difference;
      mpsnr[c] = mpsnr_fstop_sum(t1[c], t2[c], low_fstop, high_fstop);
    }
  }
  sums.squared.add(squared);
  sums.alpha_weighted.add(weighted);
  if (is_hdr) {
    sums.log.add(log);
    sums.mpsnr.add(mpsnr);
  }
}

}  // namespace

// compensation holds the low-order part that each addition lost, and it is taken off the next
// value. Example: a lane at 1e8, where the float spacing is 8, adds 1.0 and stays at 1e8 while
// recording -1. The next 1.0 is then added as 2, and the lost units keep growing until they reach
// the sum.
void kahan_sum4::add(const std::array<float, 4>& values) {
  for (int lane = 0; lane < 4; ++lane) {
    const float y = values[lane] - compensation[lane];
    const float t = sum[lane] + y;
    compensation[lane] = (t - sum[lane]) - y;
    sum[lane] = t;
  }
}

float mpsnr_fstop_sum(float value1, float value2, int low_fstop, int high_fstop) {
  float sum = 0.0f;
  // 64-bit exposure so that a range ending at INT_MAX still ends.
  for (std::int64_t fstop = low_fstop; fstop <= high_fstop; ++fstop) {
    const float scale = exposure_scale(fstop);
    // Each exposure contributes the squared difference of the two levels, which are not rounded to
    // integers.
    const float difference = gamma_level(scale, value1) - gamma_level(scale, value2);
    sum = sum + difference * difference;
  }
  return sum;
}

float approximate_log2(float value) {
  constexpr float smallest_normal_half = 6.1035156e-05f;  // 2^-14
  // Below 2^-14 a straight line in value is used instead. Zero and tiny values therefore give a
  // finite result, and the bit split below only sees normal floats.
  if (value < smallest_normal_half) return value * 23637.115f - 15.442695f;

  constexpr std::int32_t two_thirds = 0x3F2AAAAB;
  // e is value's bits minus the constant's bits. k = e >> 23 is the exponent difference, and the
  // low 23 bits put back on the constant form 1 + x. So value = 2^k (1 + x) and log2(value) = k +
  // log2(1 + x).
  const std::int32_t e = float_to_bits(value) - two_thirds;
  const std::int32_t k = e >> 23;
  const float x = bits_to_float(static_cast<std::uint32_t>((e & 0x7FFFFF) + two_thirds)) - 1.0f;
  // c_n = 1 / (n ln 2), the series of log2(1 + x).
  constexpr float c1 = 1.442695f, c2 = 0.7213475f, c3 = 0.48089835f, c4 = 0.36067376f, c5 = 0.28853902f,
                  c6 = 0.24044918f, c7 = 0.20609929f, c8 = 0.18033688f, c9 = 0.16029945f;
  // Horner's rule evaluates the series in x from c9 inward, with alternating signs.
  float series = c9 * x - c8;
  series = series * x + c7;
  series = series * x - c6;
  series = series * x + c5;
  series = series * x - c4;
  series = series * x + c3;
  series = series * x - c2;
  series = series * x + c1;
  series = series * x;
  return series + static_cast<float>(k);
}

void report_error_metrics(bool is_hdr, int channel_count, const astcenc_image& image1, const astcenc_image& image2,
                          int low_fstop, int high_fstop) {
  // A count outside 0..4 falls back to row 0, which compares no lane.
  const std::array<bool, 4> mask =
      channel_count >= 0 && channel_count <= 4 ? channel_masks[channel_count] : channel_masks[0];

  // Only the overlap is compared, with both images read at the same coordinates. A size mismatch
  // is reported only by the warning.
  const std::uint32_t dim_x = std::min(image1.dim_x, image2.dim_x);
  const std::uint32_t dim_y = std::min(image1.dim_y, image2.dim_y);
  const std::uint32_t dim_z = std::min(image1.dim_z, image2.dim_z);
  if (image1.dim_x != image2.dim_x || image1.dim_y != image2.dim_y || image1.dim_z != image2.dim_z) {
    std::printf("WARNING: Only intersection of images will be compared:\n  Image 1: %dx%dx%d\n  Image 2: %dx%dx%d\n",
                static_cast<int>(image1.dim_x), static_cast<int>(image1.dim_y), static_cast<int>(image1.dim_z),
                static_cast<int>(image2.dim_x), static_cast<int>(image2.dim_y), static_cast<int>(image2.dim_z));
  }

  error_sums sums;
  for (std::uint32_t z = 0; z < dim_z; ++z) {
    for (std::uint32_t y = 0; y < dim_y; ++y) {
      for (std::uint32_t x = 0; x < dim_x; ++x) {
        add_texel(sums, read_texel(image1, x, y, z), read_texel(image2, x, y, z), is_hdr, low_fstop, high_fstop);
      }
    }
  }

  const float pixels = static_cast<float>(dim_x * dim_y * dim_z);
  float num = 0.0f, alpha_num = 0.0f, log_num = 0.0f, mpsnr_num = 0.0f, samples = 0.0f;
  for (int lane = 0; lane < 4; ++lane) {
    if (!mask[lane]) continue;
    num += sums.squared.sum[lane];
    alpha_num += sums.alpha_weighted.sum[lane];
    // samples grows by the texel count for each enabled lane. With channel_count 3, three lanes
    // give 3 x pixels.
    samples += pixels;
    // The log and mPSNR sums take only colour lanes, never alpha.
    if (lane < 3) {
      log_num += sums.log.sum[lane];
      mpsnr_num += sums.mpsnr.sum[lane];
    }
  }
  const float total_psnr = psnr(samples, num);

  std::printf("Error metrics\n");
  std::printf("=============\n\n");
  float rgb_psnr = total_psnr;
  // When alpha is compared, the RGBA figure is printed and an RGB-only figure is recomputed from
  // lanes 0 to 2 over 3 x pixels. Without alpha, the total already is the RGB figure.
  if (mask[3]) {
    std::printf("    PSNR (LDR-RGBA):            %9.6f dB\n", total_psnr);
    std::printf("    Alpha-weighted PSNR:        %9.6f dB\n", psnr(samples, alpha_num));
    // Float addition is not associative, so reordering these terms can change the printed digits.
    const float rgb_num = sums.squared.sum[1] + sums.squared.sum[0] + sums.squared.sum[2];
    rgb_psnr = psnr(3.0f * pixels, rgb_num);
    std::printf("    PSNR (LDR-RGB):             %9.6f dB\n", rgb_psnr);
  } else {
    std::printf("    PSNR (LDR-RGB):             %9.6f dB\n", total_psnr);
  }

  if (is_hdr) {
    // Adding 20 log10(peak) rescales the PSNR as if peak, not 1, were the full range.
    std::printf("    PSNR (RGB norm to peak):    %9.6f dB (peak %f)\n", rgb_psnr + 20.0f * std::log10(sums.peak),
                sums.peak);
    // The difference is taken in 64 bits so that a span such as INT_MIN to INT_MAX does not
    // overflow. Fstops -10 to 10 give 21 exposures.
    const float exposures = static_cast<float>(std::int64_t{high_fstop} - low_fstop + 1);
    // Each exposure compares 3 x pixels levels whose range is 255, hence the factor of 255
    // squared.
    const float denominator = exposures * (3.0f * pixels) * 255.0f * 255.0f;
    std::printf("    mPSNR (RGB):                %9.6f dB (fstops %+d to %+d)\n", psnr(denominator, mpsnr_num),
                low_fstop, high_fstop);
    // The log sum is divided by the texel count, not by the number of lanes summed.
    std::printf("    LogRMSE (RGB):              %9.6f\n", std::sqrt(log_num / pixels));
  }
  std::printf("\n");
}

}  // namespace texture_codec
