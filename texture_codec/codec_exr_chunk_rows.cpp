// A decompressed chunk goes into the image row by row, with no plane or picture-sized copy between:
// the reference library's own unpacking reads past its buffers for subsampled channels.
#include "codec_exr_chunk_rows.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec_half.h"

namespace texture_codec {
namespace {

constexpr std::uint16_t half_one = 0x3C00;

std::uint64_t sample_bytes(sample_type type) {
  return type == sample_type::half ? 2 : 4;
}

bool has_line(const stored_channel& channel, std::int64_t row) {
  return channel.y_sampling > 0 && row % channel.y_sampling == 0;
}

std::uint64_t line_bytes(const stored_channel& channel) {
  return channel.samples_per_line * sample_bytes(channel.type);
}

constexpr std::uint16_t quiet_bit = 0x0200;
constexpr std::uint16_t magnitude_bits = 0x7FFF;
constexpr std::uint16_t infinity = 0x7C00;

// float_to_half(half_to_float(half)) without the round trip: a NaN, above infinity in magnitude,
// gets its quiet bit.
std::uint16_t quieted(std::uint16_t half) {
  return (half & magnitude_bits) > infinity ? static_cast<std::uint16_t>(half | quiet_bit) : half;
}

#if defined(__SSE2__)
__m128i quieted(__m128i halves) {
  // Magnitudes stay below 0x8000, so the signed comparison holds.
  const __m128i nan = _mm_cmpgt_epi16(_mm_and_si128(halves, _mm_set1_epi16(magnitude_bits)), _mm_set1_epi16(infinity));
  return _mm_or_si128(halves, _mm_and_si128(nan, _mm_set1_epi16(quiet_bit)));
}
#endif

// The file stores samples little-endian, as every machine this is built for holds them.
template <typename T>
T stored_value(const std::uint8_t* samples, std::uint32_t index) {
  T value;
  std::memcpy(&value, samples + sizeof(T) * index, sizeof(T));
  return value;
}

// Every fourth half of `texels` from one line of samples; null samples mean 1.0.
void write_values(std::uint16_t* texels, const std::uint8_t* samples, sample_type type, std::uint32_t count) {
  if (samples == nullptr) {
    for (std::uint32_t x = 0; x < count; ++x) texels[4 * x] = half_one;
  } else if (type == sample_type::half) {
    for (std::uint32_t x = 0; x < count; ++x) texels[4 * x] = quieted(stored_value<std::uint16_t>(samples, x));
  } else if (type == sample_type::float32) {
    for (std::uint32_t x = 0; x < count; ++x) texels[4 * x] = float_to_half(stored_value<float>(samples, x));
  } else {
    for (std::uint32_t x = 0; x < count; ++x) {
      texels[4 * x] = float_to_half(static_cast<float>(stored_value<std::uint32_t>(samples, x)));
    }
  }
}

// Texels whose four values all come from lines of half samples (null: 1.0), taken a texel at a time
// rather than a channel at a time: this is where most of an uncompressed load's time goes.
void write_half_texels(std::uint16_t* texels, const std::array<const std::uint8_t*, 4>& samples, std::uint32_t count) {
  std::uint32_t x = 0;
#if defined(__SSE2__)
  const auto load = [&](const std::uint8_t* line) {
    return line == nullptr ? _mm_set1_epi16(static_cast<short>(half_one))
                           : quieted(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 2 * std::size_t{x})));
  };
  for (; x + 8 <= count; x += 8) {
    const __m128i r = load(samples[0]), g = load(samples[1]), b = load(samples[2]), a = load(samples[3]);
    const __m128i rg_low = _mm_unpacklo_epi16(r, g), rg_high = _mm_unpackhi_epi16(r, g);
    const __m128i ba_low = _mm_unpacklo_epi16(b, a), ba_high = _mm_unpackhi_epi16(b, a);
    auto* out = reinterpret_cast<__m128i*>(texels + 4 * std::size_t{x});
    _mm_storeu_si128(out, _mm_unpacklo_epi32(rg_low, ba_low));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(rg_low, ba_low));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi32(rg_high, ba_high));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi32(rg_high, ba_high));
  }
#endif
  for (; x < count; ++x) {
    for (std::size_t k = 0; k < 4; ++k) {
      texels[4 * std::size_t{x} + k] =
          samples[k] == nullptr ? half_one : quieted(stored_value<std::uint16_t>(samples[k], x));
    }
  }
}

// The bytes the chunk's lines take, or more than `limit` once they pass it.
std::uint64_t bytes_taken(const decompressed_chunk& chunk, const std::vector<stored_channel>& channels,
                          std::uint64_t limit) {
  std::uint64_t taken = 0;
  for (std::uint32_t line = 0; line < chunk.area.height && taken <= limit; ++line) {
    for (const stored_channel& channel : channels) {
      if (has_line(channel, chunk.first_row + line)) taken += line_bytes(channel);
    }
  }
  return taken;
}

}  // namespace

bool write_chunk_rows(astcenc_image& image, bool y_flip, const decompressed_chunk& chunk,
                      const std::vector<stored_channel>& channels, const std::array<int, 4>& rgba_of) {
  for (const int channel : rgba_of) {
    if (channel >= 0 && (channels[static_cast<std::size_t>(channel)].y_sampling != 1 ||
                         channels[static_cast<std::size_t>(channel)].samples_per_line != chunk.area.width)) {
      return false;
    }
  }
  if (bytes_taken(chunk, channels, chunk.size) != chunk.size) return false;
  bool all_half = true;
  for (const int channel : rgba_of) {
    all_half = all_half && (channel < 0 || channels[static_cast<std::size_t>(channel)].type == sample_type::half);
  }
  std::vector<const std::uint8_t*> line_of(channels.size());
  const std::uint8_t* next = chunk.bytes;
  for (std::uint32_t line = 0; line < chunk.area.height; ++line) {
    for (std::size_t channel = 0; channel < channels.size(); ++channel) {
      line_of[channel] = next;
      if (has_line(channels[channel], chunk.first_row + line)) next += line_bytes(channels[channel]);
    }
    const std::uint32_t picture_row = chunk.area.y + line;
    const std::uint32_t image_row = y_flip ? image.dim_y - 1 - picture_row : picture_row;
    std::uint16_t* texels = static_cast<std::uint16_t*>(image.data[0][image_row + image.dim_pad]) +
                            std::size_t{4} * (image.dim_pad + chunk.area.x);
    std::array<const std::uint8_t*, 4> samples{};
    for (std::size_t k = 0; k < 4; ++k) {
      samples[k] = rgba_of[k] < 0 ? nullptr : line_of[static_cast<std::size_t>(rgba_of[k])];
    }
    if (all_half) {
      write_half_texels(texels, samples, chunk.area.width);
      continue;
    }
    for (std::size_t k = 0; k < 4; ++k) {
      const sample_type type = rgba_of[k] < 0 ? sample_type::half : channels[static_cast<std::size_t>(rgba_of[k])].type;
      write_values(texels + k, samples[k], type, chunk.area.width);
    }
  }
  return true;
}

}  // namespace texture_codec
