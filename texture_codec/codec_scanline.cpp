// Row conversion of the KTX and DDS loaders: each layout is a component type and a component order.
#include "codec_scanline.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec_half.h"

namespace texture_codec {
namespace {

// The fillers are negative so that convert_texels can treat any value of 0 or more in rgba as a
// source component index and anything below 0 as a filler.
constexpr int fill_zero = -1;
constexpr int fill_one = -2;

// Which source component feeds each of R, G, B and A, or which filler does.
struct component_order {
  int source_components;
  int rgba[4];
};

// The entries follow the order of the scanline_layout enumerators within each type prefix. The u8
// group uses all ten entries and the wider groups only the first eight. For example, u8_bgra
// (index 5) takes R from source component 2 and A from component 3.
constexpr component_order orders[] = {
    {1, {0, fill_zero, fill_zero, fill_one}},  // r
    {2, {0, 1, fill_zero, fill_one}},          // rg
    {3, {0, 1, 2, fill_one}},                  // rgb
    {4, {0, 1, 2, 3}},                         // rgba
    {3, {2, 1, 0, fill_one}},                  // bgr
    {4, {2, 1, 0, 3}},                         // bgra
    {1, {0, 0, 0, fill_one}},                  // l
    {2, {0, 0, 0, 1}},                         // la
    {4, {0, 1, 2, fill_one}},                  // rgbx
    {4, {2, 1, 0, fill_one}},                  // bgrx
};

constexpr int u8_layout_count = 10;
// Wide layouts are located by division. f16_la is enumerator 25, so (25 - 10) % 8 = 7 selects the
// la order and (25 - 10) / 8 = 1 selects read_f16.
constexpr int orders_per_wide_type = 8;

template <typename T>
T load(const unsigned char* source) {
  T value;
  std::memcpy(&value, source, sizeof(T));
  return value;
}

struct read_u8 {
  using component = std::uint8_t;
  static constexpr std::size_t size = 1;
  static constexpr component one = 255;
  static component read(const unsigned char* source) { return *source; }
};

struct read_u16 {
  using component = std::uint16_t;
  static constexpr std::size_t size = 2;
  // 0x3C00 is the IEEE half-float bit pattern of 1.0, the filler for a missing alpha in every
  // half-float output.
  static constexpr component one = 0x3C00;
  static component read(const unsigned char* source) {
    // Each 16-bit integer is scaled from 0..65535 to 0..1 before conversion to half. For example,
    // 65535 becomes 1.0, which is 0x3C00.
    return float_to_half(static_cast<float>(load<std::uint16_t>(source)) * (1.0f / 65535.0f));
  }
};

struct read_f16 {
  using component = std::uint16_t;
  static constexpr std::size_t size = 2;
  static constexpr component one = 0x3C00;
  static component read(const unsigned char* source) { return load<std::uint16_t>(source); }
};

struct read_f32 {
  using component = std::uint16_t;
  static constexpr std::size_t size = 4;
  static constexpr component one = 0x3C00;
  static component read(const unsigned char* source) { return float_to_half(load<float>(source)); }
};

template <typename Reader>
void convert_texels(void* destination, const void* source, int texel_count, const component_order& order) {
  using component = typename Reader::component;
  auto* out = static_cast<component*>(destination);
  const auto* in = static_cast<const unsigned char*>(source);
  for (int texel = 0; texel < texel_count; ++texel) {
    for (int channel = 0; channel < 4; ++channel) {
      const int from = order.rgba[channel];
      if (from >= 0) {
        // The byte offset is the component index times the component size. For f32_bgr, R comes
        // from component 2, at bytes 8 to 11 of the texel.
        out[channel] = Reader::read(in + from * Reader::size);
      } else {
        out[channel] = from == fill_one ? Reader::one : 0;
      }
    }
    in += order.source_components * Reader::size;
    // The output is always four components per texel, whatever the source count.
    out += 4;
  }
}

}  // namespace

void convert_ktx_scanline(void* destination, const void* source, int texel_count, scanline_layout layout) {
  const int index = static_cast<int>(layout);
  if (index < u8_layout_count) {
    convert_texels<read_u8>(destination, source, texel_count, orders[index]);
    return;
  }
  const component_order& order = orders[(index - u8_layout_count) % orders_per_wide_type];
  switch ((index - u8_layout_count) / orders_per_wide_type) {
    case 0:
      convert_texels<read_u16>(destination, source, texel_count, order);
      break;
    case 1:
      convert_texels<read_f16>(destination, source, texel_count, order);
      break;
    default:
      convert_texels<read_f32>(destination, source, texel_count, order);
      break;
  }
}

}  // namespace texture_codec
