// Half-float conversions on bit patterns, so that rounding does not depend on the FPU mode.
#include "codec_half.h"

#include <cstring>

namespace texture_codec {
namespace {

std::uint32_t float_bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float bits_float(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

constexpr std::uint32_t float_infinity = 0x7F800000;
constexpr std::uint32_t half_overflow = 0x477FF000;     // 65520.0f, halfway above 65504
constexpr std::uint32_t smallest_normal = 0x38800000;   // 2^-14
constexpr std::uint32_t half_of_subnormal = 0x33000000; // 2^-25, rounds to zero (even)
constexpr std::uint32_t exponent_rebias = 0x38000000;   // (127 - 15) << 23

}  // namespace

std::uint16_t float_to_half(float value) {
  const std::uint32_t bits = float_bits(value);
  const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000);
  const std::uint32_t magnitude = bits & 0x7FFFFFFF;

  if (magnitude > float_infinity) return sign | 0x7E00 | ((magnitude >> 13) & 0x03FF);
  if (magnitude >= half_overflow) return sign | 0x7C00;
  if (magnitude >= smallest_normal) {
    // Drop 13 fraction bits, rounding to nearest even; a carry moves into the exponent as it should.
    const std::uint32_t rounded = magnitude + 0x0FFF + ((magnitude >> 13) & 1);
    return static_cast<std::uint16_t>(sign | ((rounded - exponent_rebias) >> 13));
  }
  if (magnitude <= half_of_subnormal) return sign;

  // Subnormal half: count units of 2^-24. The significand m stands for m x 2^(exponent - 150).
  const std::uint32_t significand = (magnitude & 0x007FFFFF) | 0x00800000;
  const std::uint32_t shift = 126 - (magnitude >> 23);
  std::uint32_t units = significand >> shift;
  const std::uint32_t remainder = significand & ((1u << shift) - 1);
  const std::uint32_t halfway = 1u << (shift - 1);
  if (remainder > halfway || (remainder == halfway && (units & 1))) ++units;
  return static_cast<std::uint16_t>(sign | units);
}

float half_to_float(std::uint16_t half) {
  const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000) << 16;
  const std::uint32_t exponent = (half >> 10) & 0x1F;
  std::uint32_t fraction = half & 0x03FF;

  if (exponent == 0x1F) {
    return bits_float(sign | float_infinity | (fraction != 0 ? 0x00400000 : 0) | (fraction << 13));
  }
  if (exponent != 0) return bits_float(sign | ((exponent + 112) << 23) | (fraction << 13));
  if (fraction == 0) return bits_float(sign);

  // Subnormal: normalise the fraction into a float's implicit-one form.
  std::uint32_t float_exponent = 113;
  while ((fraction & 0x0400) == 0) {
    fraction <<= 1;
    --float_exponent;
  }
  return bits_float(sign | (float_exponent << 23) | ((fraction & 0x03FF) << 13));
}

}  // namespace texture_codec
