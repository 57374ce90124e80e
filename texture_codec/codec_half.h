// IEEE 754 half-float conversions, which the codec library's interface does not offer.
#pragma once

#include <cstdint>

namespace texture_codec {

// Rounds to the nearest half, ties to even; magnitudes that round above 65504 become infinities.
// A NaN stays a NaN of its sign with the quiet bit set and the float's top ten fraction bits.
std::uint16_t float_to_half(float value);

// Exact for every half; a NaN gives a quiet NaN of its sign carrying the half's fraction bits.
float half_to_float(std::uint16_t half);

}  // namespace texture_codec
