// Half-float values that the installed library cannot compress, and what it is given instead.
#pragma once

#include <cstdint>

#include "astcenc_v2.h"

namespace astcenc_v2 {

// What one configuration forbids in each channel as the library codes it, after the swizzle.
struct texel_rules {
  // Channels coded as LDR. An infinity or NaN there ends the process at one of the library's
  // assertions, or makes it read memory it never wrote; +inf becomes 1.0, -inf and NaN 0.0, where
  // the library's decoding clamps any other value beyond the range.
  bool ldr[4];
  // Alpha weighting over an LDR alpha: a negative alpha is a negative error weight, which the
  // library stops at an assertion, and an alpha up to 65504 multiplies the channel weights by as
  // much, which from weights of about 1e4 stops it too. Alpha is kept within 0.0 and 1.0, which
  // decode alike.
  bool unit_alpha;

  bool any() const { return ldr[0] || ldr[1] || ldr[2] || ldr[3] || unit_alpha; }
};

texel_rules texel_rules_for(astcenc_profile profile, std::uint32_t flags);

// Whether a row of `count` RGBA half-float texels, routed through the swizzle, holds a value that
// the rules forbid.
bool texel_row_breaks_rules(const std::uint16_t* row, std::uint32_t count, const astcenc_swizzle& swizzle,
                            const texel_rules& rules);

// Writes the row routed through the swizzle, each forbidden value replaced, so that the library
// takes `out` with the identity swizzle.
void write_texel_row_within_rules(const std::uint16_t* row, std::uint32_t count, const astcenc_swizzle& swizzle,
                                  const texel_rules& rules, std::uint16_t* out);

}  // namespace astcenc_v2
