// A decompressed chunk goes into the image row by row, with no plane or picture-sized copy between:
// the reference library's own unpacking reads past its buffers for subsampled channels.
#include "codec_exr_chunk_rows.h"

#include <cstddef>
#include <cstring>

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

// float_to_half(half_to_float(half)) without the round trip.
std::uint16_t quieted(std::uint16_t half) {
  const bool nan = (half & 0x7C00) == 0x7C00 && (half & 0x03FF) != 0;
  return nan ? static_cast<std::uint16_t>(half | 0x0200) : half;
}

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
    for (int k = 0; k < 4; ++k) {
      const int channel = rgba_of[static_cast<std::size_t>(k)];
      const std::uint8_t* samples = channel < 0 ? nullptr : line_of[static_cast<std::size_t>(channel)];
      const sample_type type = channel < 0 ? sample_type::half : channels[static_cast<std::size_t>(channel)].type;
      write_values(texels + k, samples, type, chunk.area.width);
    }
  }
  return true;
}

}  // namespace texture_codec
