// Conversion of one row of file texels, in any source layout the KTX and DDS loaders accept, to RGBA.
#pragma once

namespace texture_codec {

// Component type prefix, then component order. A missing colour component becomes 0 and a missing
// alpha one (255, or the half float 1.0).
enum class scanline_layout {
  u8_r, u8_rg, u8_rgb, u8_rgba, u8_bgr, u8_bgra, u8_l, u8_la, u8_rgbx, u8_bgrx,
  u16_r, u16_rg, u16_rgb, u16_rgba, u16_bgr, u16_bgra, u16_l, u16_la,
  f16_r, f16_rg, f16_rgb, f16_rgba, f16_bgr, f16_bgra, f16_l, f16_la,
  f32_r, f32_rg, f32_rgb, f32_rgba, f32_bgr, f32_bgra, f32_l, f32_la,
};

// Writes texel_count RGBA texels to destination: bytes for the u8_ layouts, half floats for all
// others. Does nothing when texel_count is 0 or less.
void convert_ktx_scanline(void* destination, const void* source, int texel_count, scanline_layout layout);

}  // namespace texture_codec
