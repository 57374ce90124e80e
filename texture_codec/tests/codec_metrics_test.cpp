// Error metrics: the compensated sums, the logarithm and exposure helpers, and the printed report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec_file_test_support.h"
#include "codec_half.h"
#include "codec_metrics.h"

namespace {

using namespace texture_codec;
using codec_test::make_image;
using codec_test::printed;

using texel_values = std::vector<std::uint16_t>;

image_ptr flat_image(int bit_depth, std::uint32_t dim_x, std::uint32_t dim_y, const texel_values& texel,
                     std::uint32_t dim_pad = 0) {
  return make_image(bit_depth, dim_x, dim_y, 1, dim_pad, [&](int, int, int) { return texel; });
}

texel_values half_texel(float r, float g, float b, float a) {
  return {float_to_half(r), float_to_half(g), float_to_half(b), float_to_half(a)};
}

std::string report(bool is_hdr, int channel_count, const astcenc_image& source, const astcenc_image& decoded,
                   int low_fstop = -10, int high_fstop = 10) {
  return printed([&] { report_error_metrics(is_hdr, channel_count, source, decoded, low_fstop, high_fstop); });
}

TEST(KahanSum, KeepsWhatAPlainSingleSumLoses) {
  kahan_sum4 sum;
  sum.add({1.0f, 0.0f, 1.0f, 0.0f});
  float plain = 1.0f;
  for (int i = 0; i < 10000; ++i) {
    sum.add({1e-8f, 1.0f, 0.0f, 0.0f});
    plain += 1e-8f;
  }
  EXPECT_EQ(plain, 1.0f);
  EXPECT_NEAR(sum.sum[0], 1.0001f, 1e-7f);
  EXPECT_EQ(sum.sum[1], 10000.0f);
  EXPECT_EQ(sum.sum[2], 1.0f);
  EXPECT_EQ(sum.sum[3], 0.0f);
}

TEST(ApproximateLog2, FollowsLog2AndStaysFiniteDownToZero) {
  EXPECT_FLOAT_EQ(approximate_log2(0.0f), -15.442695f);
  // The ninth-order series stays within 4e-6 of log2 over the half-float range, so a mistyped digit
  // in a leading constant shows; 0.6666667 and 1.3333333 sit at the ends of the series' interval.
  for (float value : {6.1035156e-05f, 0.001f, 0.37f, 0.5f, 0.6666667f, 1.0f, 1.3f, 1.3333333f, 2.0f, 3.0f, 100.0f,
                      65504.0f}) {
    EXPECT_NEAR(approximate_log2(value), std::log2(static_cast<double>(value)), 5e-6) << value;
  }
  // The tangent below 2^-14 meets the series there.
  EXPECT_NEAR(approximate_log2(6.1035e-05f), -14.0f, 1e-4f);
}

TEST(MpsnrFstopSum, SumsSquaredGammaLevelDifferencesOverTheExposures) {
  EXPECT_EQ(mpsnr_fstop_sum(0.3f, 0.3f, -10, 10), 0.0f);
  EXPECT_EQ(mpsnr_fstop_sum(1.0f, 0.0f, 1, 0), 0.0f);  // no exposure when low exceeds high
  EXPECT_EQ(mpsnr_fstop_sum(1.0f, 0.0f, 0, 0), 255.0f * 255.0f);
  // Exposure 2^-1 of 1.0 gives 255 x 0.5^(1/2.2); exposures above 0 clamp both at 255.
  const float half_level = 255.0f * std::pow(0.5f, 0.45454544f);
  EXPECT_FLOAT_EQ(mpsnr_fstop_sum(1.0f, 0.0f, -1, 3), half_level * half_level + 4 * 255.0f * 255.0f);
  EXPECT_EQ(mpsnr_fstop_sum(4.0f, 8.0f, 1, 3), 0.0f);
}

// The exponent is 0x3EE8BA2E, one unit below the float nearest to 1/2.2 (0x3EE8BA2F). At these
// exposures that unit changes the result by 1 to 8 units, so only equal bit patterns pass.
TEST(MpsnrFstopSum, RaisesToTheSinglePrecisionQuotientOfOneAndTwoPointTwo) {
  const auto bits = [](float value) {
    std::uint32_t pattern;
    std::memcpy(&pattern, &value, sizeof pattern);
    return pattern;
  };
  const auto squared_level = [](int fstop, std::uint32_t exponent_bits) {
    float exponent;
    std::memcpy(&exponent, &exponent_bits, sizeof exponent);
    const float level = 255.0f * std::pow(std::ldexp(1.0f, fstop), exponent);
    return level * level;
  };
  for (const int fstop : {-10, -1}) {
    ASSERT_NE(bits(squared_level(fstop, 0x3EE8BA2E)), bits(squared_level(fstop, 0x3EE8BA2F))) << fstop;
    EXPECT_EQ(bits(mpsnr_fstop_sum(1.0f, 0.0f, fstop, fstop)), bits(squared_level(fstop, 0x3EE8BA2E))) << fstop;
  }
}

TEST(ErrorMetrics, IdenticalLdrImagesPrintTheZeroErrorValue) {
  const image_ptr source = flat_image(8, 3, 2, {10, 20, 30, 128}, 2);
  const image_ptr decoded = flat_image(8, 3, 2, {10, 20, 30, 128});
  EXPECT_EQ(report(false, 4, *source, *decoded),
            "Error metrics\n"
            "=============\n\n"
            "    PSNR (LDR-RGBA):            999.000000 dB\n"
            "    Alpha-weighted PSNR:        999.000000 dB\n"
            "    PSNR (LDR-RGB):             999.000000 dB\n"
            "\n");
}

TEST(ErrorMetrics, ChannelCountChoosesTheComparedLanes) {
  // One texel; red is off by the whole range, green, blue and alpha agree.
  const image_ptr source = flat_image(8, 1, 1, {255, 255, 255, 255});
  const image_ptr decoded = flat_image(8, 1, 1, {0, 255, 255, 255});
  const std::string rgb_line = "    PSNR (LDR-RGB):              4.771213 dB\n";  // 10 log10(3 / 1)
  const struct {
    int channel_count;
    std::string lines;
  } cases[] = {
      {1, rgb_line},
      {3, rgb_line},
      {0, "    PSNR (LDR-RGB):             999.000000 dB\n"},
      // Lanes B and A only, so red's error counts just in the RGB line over 3 samples a texel.
      {2, "    PSNR (LDR-RGBA):            999.000000 dB\n"
          "    Alpha-weighted PSNR:        999.000000 dB\n" + rgb_line},
      {4, "    PSNR (LDR-RGBA):             6.020600 dB\n"
          "    Alpha-weighted PSNR:         6.020600 dB\n" + rgb_line},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(report(false, c.channel_count, *source, *decoded), "Error metrics\n=============\n\n" + c.lines + "\n")
        << c.channel_count;
  }
}

// The source's alpha weighs the colour errors only: with alpha 0 they vanish, while an alpha error
// counts whole.
TEST(ErrorMetrics, TransparentSourceWeighsOnlyTheAlphaError) {
  const struct {
    texel_values decoded;
    std::string alpha_line;
  } cases[] = {
      {{0, 90, 10, 0}, "    Alpha-weighted PSNR:        999.000000 dB\n"},
      // An alpha error of 1 in each of 4 texels over 16 samples: 10 log10(16 / 4).
      {{0, 90, 10, 255}, "    Alpha-weighted PSNR:         6.020600 dB\n"},
  };
  const image_ptr source = flat_image(8, 2, 2, {200, 10, 10, 0});
  for (const auto& c : cases) {
    const std::string text = report(false, 4, *source, *flat_image(8, 2, 2, c.decoded));
    EXPECT_NE(text.find(c.alpha_line), std::string::npos) << text;
    EXPECT_EQ(text.find("    PSNR (LDR-RGB):             999.000000"), std::string::npos) << text;
  }
}

TEST(ErrorMetrics, DifferentSizesCompareTheirIntersection) {
  const image_ptr source = make_image(8, 4, 4, 1, 0, [](int, int y, int) {
    return texel_values{static_cast<std::uint16_t>(y < 2 ? 50 : 0), 50, 50, 255};
  });
  const image_ptr decoded = flat_image(8, 4, 2, {50, 50, 50, 255});
  const std::string text = report(false, 4, *source, *decoded);
  EXPECT_EQ(text.rfind("WARNING: Only intersection of images will be compared:\n"
                       "  Image 1: 4x4x1\n"
                       "  Image 2: 4x2x1\n"
                       "Error metrics\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("    PSNR (LDR-RGBA):            999.000000 dB\n"), std::string::npos) << text;
}

TEST(ErrorMetrics, IdenticalHdrImagesPrintPeakMpsnrAndLogRmse) {
  const image_ptr source = flat_image(16, 2, 2, half_texel(4.0f, 1.0f, 0.5f, 1.0f), 1);
  const image_ptr decoded = flat_image(16, 2, 2, half_texel(4.0f, 1.0f, 0.5f, 1.0f));
  EXPECT_EQ(report(true, 3, *source, *decoded),
            "Error metrics\n"
            "=============\n\n"
            "    PSNR (LDR-RGB):             999.000000 dB\n"
            "    PSNR (RGB norm to peak):    1011.041199 dB (peak 4.000000)\n"
            "    mPSNR (RGB):                999.000000 dB (fstops -10 to +10)\n"
            "    LogRMSE (RGB):               0.000000\n"
            "\n");
}

TEST(ErrorMetrics, HdrEdgeValues) {
  const struct {
    const char* name;
    texel_values source, decoded;
    int low_fstop, high_fstop;
    std::string expected_part;
  } cases[] = {
      {"black source has no peak", half_texel(0, 0, 0, 1), half_texel(0, 0, 0, 1), -10, 10,
       "    PSNR (RGB norm to peak):         -inf dB (peak 0.000000)\n"},
      {"infinity counts as the largest half", {0x7C00, 0, 0, 0x3C00}, half_texel(0, 0, 0, 1), -10, 10,
       "(peak 65504.000000)\n"},
      {"NaN counts as zero", {0x7E00, 0, 0, 0x3C00}, half_texel(0, 0, 0, 1), -10, 10,
       "    PSNR (LDR-RGB):             999.000000 dB\n"},
      {"one exposure prints its sign", half_texel(1, 1, 1, 1), half_texel(1, 1, 1, 1), 0, 0,
       "(fstops +0 to +0)\n"},
      // Every colour channel off by one in log2: sqrt(3 x 1 / 1).
      {"equal log errors", half_texel(1, 1, 1, 1), half_texel(2, 2, 2, 1), -10, 10,
       "    LogRMSE (RGB):               1.732"},
      {"alpha stays out of mPSNR and LogRMSE", half_texel(1, 1, 1, 1), half_texel(1, 1, 1, 0.25f), -10, 10,
       "    mPSNR (RGB):                999.000000 dB (fstops -10 to +10)\n"
       "    LogRMSE (RGB):               0.000000\n"},
      // Each colour channel errs by 255^2 at the one exposure: D = 1 x 3 x 1 x 255 x 255 over 3 x 255^2.
      {"mPSNR counts three channels an exposure", half_texel(1, 1, 1, 1), half_texel(0, 0, 0, 1), 0, 0,
       "    mPSNR (RGB):                 0.000000 dB (fstops +0 to +0)\n"},
  };
  for (const auto& c : cases) {
    const image_ptr source = flat_image(16, 1, 1, c.source);
    const image_ptr decoded = flat_image(16, 1, 1, c.decoded);
    const std::string text = report(true, 4, *source, *decoded, c.low_fstop, c.high_fstop);
    EXPECT_NE(text.find(c.expected_part), std::string::npos) << c.name << "\n" << text;
  }
}

}  // namespace
