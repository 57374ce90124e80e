// Half-float conversions: exhaustive round trip and rounding against an independent nearest search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "codec_half.h"

namespace {

using texture_codec::float_to_half;
using texture_codec::half_to_float;

float from_bits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::uint32_t to_bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

bool is_half_nan(std::uint16_t h) {
  return (h & 0x7C00) == 0x7C00 && (h & 0x03FF) != 0;
}

// Every non-negative finite half value, in pattern order (which is also value order), computed from
// the binary16 definition in double precision.
std::vector<double> finite_half_values() {
  std::vector<double> values;
  for (int h = 0; h < 0x7C00; ++h) {
    const int exponent = h >> 10, fraction = h & 0x3FF;
    values.push_back(exponent == 0 ? std::ldexp(fraction, -24) : std::ldexp(1024 + fraction, exponent - 25));
  }
  return values;
}

// Reference rounding: the nearest finite half by value, ties to the even pattern; at or beyond the
// midpoint above 65504 the result is infinity.
std::uint16_t reference_float_to_half(float value, const std::vector<double>& halves) {
  const std::uint16_t sign = std::signbit(value) ? 0x8000 : 0;
  const double magnitude = std::fabs(static_cast<double>(value));
  if (magnitude >= 65520.0) return sign | 0x7C00;
  const auto above = std::lower_bound(halves.begin(), halves.end(), magnitude);
  if (above == halves.end()) return sign | 0x7BFF;
  if (above == halves.begin()) return sign;
  const auto below = above - 1;
  const auto high = static_cast<std::uint16_t>(above - halves.begin());
  const auto low = static_cast<std::uint16_t>(below - halves.begin());
  const double to_low = magnitude - *below, to_high = *above - magnitude;
  if (to_low < to_high) return sign | low;
  if (to_high < to_low) return sign | high;
  return sign | ((low & 1) == 0 ? low : high);
}

TEST(HalfToFloat, EveryHalfRoundTrips) {
  for (std::uint32_t h = 0; h <= 0xFFFF; ++h) {
    const auto half = static_cast<std::uint16_t>(h);
    const float value = half_to_float(half);
    if (is_half_nan(half)) {
      ASSERT_TRUE(std::isnan(value)) << std::hex << h;
      ASSERT_EQ(to_bits(value) & 0x00400000, 0x00400000u) << "quiet bit, " << std::hex << h;
      ASSERT_EQ(float_to_half(value), half | 0x0200) << std::hex << h;
    } else {
      ASSERT_EQ(float_to_half(value), half) << std::hex << h;
    }
  }
}

TEST(HalfToFloat, IsExactAgainstTheDefinition) {
  const std::vector<double> halves = finite_half_values();
  for (std::uint16_t h = 0; h < 0x7C00; ++h) {
    ASSERT_EQ(static_cast<double>(half_to_float(h)), halves[h]) << std::hex << h;
    ASSERT_EQ(static_cast<double>(half_to_float(h | 0x8000)), -halves[h]) << std::hex << h;
  }
  EXPECT_EQ(half_to_float(0x0001), std::ldexp(1.0f, -24));
  EXPECT_EQ(half_to_float(0x03FF), 1023 * std::ldexp(1.0f, -24));
  EXPECT_EQ(half_to_float(0x7C00), std::numeric_limits<float>::infinity());
  EXPECT_EQ(half_to_float(0xFC00), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(to_bits(half_to_float(0x8000)), 0x80000000u);
  EXPECT_EQ(to_bits(half_to_float(0xFE01)), 0xFFC02000u);
}

struct half_case {
  float value;
  std::uint16_t half;
};

TEST(FloatToHalf, KnownValues) {
  const half_case cases[] = {
      {1.0f, 0x3C00},
      {0.1f, 0x2E66},
      {65504.0f, 0x7BFF},
      {65519.99f, 0x7BFF},
      {65520.0f, 0x7C00},
      {-1e9f, 0xFC00},
      {-0.0f, 0x8000},
      {std::ldexp(1.0f, -25), 0x0000},          // half the smallest subnormal: tie to even zero
      {std::ldexp(3.0f, -25), 0x0002},          // 1.5 units: tie to even 2
      {std::ldexp(1.0f, -14), 0x0400},          // smallest normal
      {std::ldexp(1023.5f, -24), 0x0400},       // subnormal rounding up into the normal range
      {1.0f + std::ldexp(1.0f, -11), 0x3C00},   // tie between 0x3C00 and 0x3C01: even
      {1.0f + std::ldexp(3.0f, -11), 0x3C02},   // tie between 0x3C01 and 0x3C02: even
      {std::numeric_limits<float>::infinity(), 0x7C00},
      {from_bits(0x7FC00000), 0x7E00},
      {from_bits(0xFF800001), 0xFE00},          // signalling NaN becomes quiet, keeps its sign
      {from_bits(0x7FAAAAAA), 0x7F55},          // the top ten fraction bits survive
  };
  for (const half_case& c : cases) {
    EXPECT_EQ(float_to_half(c.value), c.half) << "value bits " << std::hex << to_bits(c.value);
  }
}

TEST(FloatToHalf, MatchesNearestHalfAcrossTheFloatRange) {
  const std::vector<double> halves = finite_half_values();
  // A stride that is odd and prime visits every exponent and many fraction patterns.
  for (std::uint64_t bits = 0; bits < 0x7F800000; bits += 1021) {
    const float value = from_bits(static_cast<std::uint32_t>(bits));
    ASSERT_EQ(float_to_half(value), reference_float_to_half(value, halves)) << std::hex << bits;
    ASSERT_EQ(float_to_half(-value), reference_float_to_half(-value, halves)) << std::hex << bits;
  }
  // Exact midpoints between neighbouring halves, and their float neighbours, decide ties.
  for (std::size_t i = 0; i + 1 < halves.size(); ++i) {
    const float midpoint = static_cast<float>((halves[i] + halves[i + 1]) / 2);
    for (float value : {std::nextafter(midpoint, 0.0f), midpoint, std::nextafter(midpoint, 1e6f)}) {
      ASSERT_EQ(float_to_half(value), reference_float_to_half(value, halves)) << "between " << i;
    }
  }
}

}  // namespace
