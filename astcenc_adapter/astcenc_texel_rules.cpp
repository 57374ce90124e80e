// Texel rules: which half-float values each coded channel may hold, found and replaced.
#include "astcenc_texel_rules.h"

namespace astcenc_v2 {
namespace {

constexpr std::uint16_t half_zero = 0x0000;
constexpr std::uint16_t half_one = 0x3C00;
constexpr std::uint16_t half_positive_infinity = 0x7C00;
constexpr std::uint16_t half_exponent_bits = 0x7C00;
constexpr std::uint16_t half_sign_bit = 0x8000;

bool is_infinity_or_nan(std::uint16_t value) {
  return (value & half_exponent_bits) == half_exponent_bits;
}

// Below zero; -0.0 is not.
bool is_negative(std::uint16_t value) {
  return (value & half_sign_bit) != 0 && value != half_sign_bit;
}

// Finite positive halves order as their bits do; infinities and NaN are replaced before this.
bool is_above_one(std::uint16_t value) {
  return (value & half_sign_bit) == 0 && value > half_one;
}

// The value the library takes for coded channel `channel` (0 to 3: R, G, B, A).
std::uint16_t within_rules(std::uint16_t value, int channel, const texel_rules& rules) {
  if (rules.ldr[channel] && is_infinity_or_nan(value)) {
    return value == half_positive_infinity ? half_one : half_zero;
  }
  if (channel == 3 && rules.unit_alpha) {
    if (is_negative(value)) return half_zero;
    if (is_above_one(value)) return half_one;
  }
  return value;
}

// The value that selector `selector` routes from an RGBA texel.
std::uint16_t routed(const std::uint16_t* texel, astcenc_swz selector) {
  if (selector <= ASTCENC_SWZ_A) return texel[selector];
  return selector == ASTCENC_SWZ_1 ? half_one : half_zero;
}

}  // namespace

texel_rules texel_rules_for(astcenc_profile profile, std::uint32_t flags) {
  const bool ldr_colour = profile == ASTCENC_PRF_LDR_SRGB || profile == ASTCENC_PRF_LDR;
  const bool ldr_alpha = profile != ASTCENC_PRF_HDR;
  return {{ldr_colour, ldr_colour, ldr_colour, ldr_alpha},
          ldr_alpha && (flags & ASTCENC_FLG_USE_ALPHA_WEIGHT) != 0};
}

bool texel_row_breaks_rules(const std::uint16_t* row, std::uint32_t count, const astcenc_swizzle& swizzle,
                            const texel_rules& rules) {
  const astcenc_swz selectors[] = {swizzle.r, swizzle.g, swizzle.b, swizzle.a};
  for (std::uint32_t x = 0; x < count; ++x) {
    const std::uint16_t* texel = row + std::size_t{4} * x;
    for (int channel = 0; channel < 4; ++channel) {
      const std::uint16_t value = routed(texel, selectors[channel]);
      if (within_rules(value, channel, rules) != value) return true;
    }
  }
  return false;
}

void write_texel_row_within_rules(const std::uint16_t* row, std::uint32_t count, const astcenc_swizzle& swizzle,
                                  const texel_rules& rules, std::uint16_t* out) {
  const astcenc_swz selectors[] = {swizzle.r, swizzle.g, swizzle.b, swizzle.a};
  for (std::uint32_t x = 0; x < count; ++x) {
    const std::uint16_t* texel = row + std::size_t{4} * x;
    for (int channel = 0; channel < 4; ++channel) {
      out[std::size_t{4} * x + channel] = within_rules(routed(texel, selectors[channel]), channel, rules);
    }
  }
}

}  // namespace astcenc_v2
