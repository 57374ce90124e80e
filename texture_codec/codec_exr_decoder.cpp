// The library parses the header, finds each chunk (a block of scanlines or a tile) and
// decompresses it; this file picks the channels, checks what every chunk may cost before the
// library decodes it, and allocates the picture only once the file has shown that it holds it.
#include "codec_exr_decoder.h"

#include <openexr.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>

namespace texture_codec {
namespace {

struct memory_file {
  const std::uint8_t* bytes;
  std::size_t size;
};

std::int64_t read_memory(exr_const_context_t, void* user, void* buffer, std::uint64_t size, std::uint64_t offset,
                         exr_stream_error_func_ptr_t) {
  const memory_file& file = *static_cast<const memory_file*>(user);
  if (offset >= file.size) return 0;
  const std::uint64_t count = std::min<std::uint64_t>(size, file.size - offset);
  std::memcpy(buffer, file.bytes + offset, count);
  return static_cast<std::int64_t>(count);
}

std::int64_t memory_size(exr_const_context_t, void* user) {
  return static_cast<std::int64_t>(static_cast<const memory_file*>(user)->size);
}

// The caller hears of a failure only as a failed load; the library's reasons are not shown.
void ignore_error(exr_const_context_t, exr_result_t, const char*) {}

struct context_deleter {
  void operator()(exr_context_t context) const { exr_finish(&context); }
};
using context_ptr = std::unique_ptr<std::remove_pointer_t<exr_context_t>, context_deleter>;

context_ptr open_context(memory_file& file) {
  exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
  init.user_data = &file;
  init.read_fn = read_memory;
  init.size_fn = memory_size;
  init.error_handler_fn = ignore_error;
  init.flags = EXR_CONTEXT_FLAG_SILENT_HEADER_PARSE;
  exr_context_t context = nullptr;
  // The name only labels the library's messages; it reads through `file`.
  const exr_result_t result = exr_start_read(&context, "image.exr", &init);
  context_ptr owned(context);
  if (result != EXR_ERR_SUCCESS) owned.reset();
  return owned;
}

// tinyexr's limit on either side of a picture, kept so that no line of float texels outgrows the
// library's 32-bit strides.
constexpr std::int64_t max_side = 1024 * 8192;
// The image buffers hold fewer than 2^32 channel values.
constexpr std::uint64_t max_texels = (std::uint64_t{1} << 30) - 1;
// What one chunk may take (its decompressed bytes and the float planes it is decoded to) on the
// file's word alone. Beyond that the chunk must hold a byte for every 16384 of them: the formats read
// here come to at most about 11400 (zlib's 1032 to 1, times 11 for a lone half channel).
constexpr std::uint64_t chunk_allowance = std::uint64_t{128} << 20;
constexpr std::uint64_t max_bytes_per_packed_byte = 16384;

// The name tinyexr's LoadEXR matches for the default layer: the text after the last '.'.
std::string_view channel_name(const exr_attr_string_t& name) {
  const std::string_view full(name.str, static_cast<std::size_t>(std::max(name.length, 0)));
  const std::size_t dot = full.rfind('.');
  return dot == std::string_view::npos ? full : full.substr(dot + 1);
}

// The channels that fill R, G, B and A (-1: A is 1.0), chosen as LoadEXR chooses them.
std::optional<std::array<int, 4>> choose_channels(const exr_attr_chlist_t& channels) {
  if (channels.num_channels == 1) return std::array<int, 4>{0, 0, 0, 0};
  static constexpr std::string_view names[4] = {"R", "G", "B", "A"};
  std::array<int, 4> index = {-1, -1, -1, -1};
  for (int channel = 0; channel < std::min(channels.num_channels, 4); ++channel) {
    for (int k = 0; k < 4; ++k) {
      if (channel_name(channels.entries[channel].name) == names[k]) index[k] = channel;
    }
  }
  if (index[0] < 0 || index[1] < 0 || index[2] < 0) return std::nullopt;
  return index;
}

// The picture's level 0 cut into chunks of chunk_width x chunk_height texels, the last ones clipped.
struct picture_layout {
  bool tiled;
  std::int32_t min_y;  // of the data window, where scanline chunks are counted from
  std::uint32_t width, height;
  std::uint32_t chunk_width, chunk_height;
  std::array<int, 4> channel_of;
};

std::optional<picture_layout> read_layout(exr_const_context_t context) {
  exr_storage_t storage;
  exr_attr_box2i_t window;
  const exr_attr_chlist_t* channels = nullptr;
  if (exr_get_storage(context, 0, &storage) != EXR_ERR_SUCCESS ||
      (storage != EXR_STORAGE_SCANLINE && storage != EXR_STORAGE_TILED) ||
      exr_get_data_window(context, 0, &window) != EXR_ERR_SUCCESS ||
      exr_get_channels(context, 0, &channels) != EXR_ERR_SUCCESS) {
    return std::nullopt;
  }
  const std::int64_t width = std::int64_t{window.max.x} - window.min.x + 1;
  const std::int64_t height = std::int64_t{window.max.y} - window.min.y + 1;
  if (width < 1 || height < 1 || width > max_side || height > max_side ||
      static_cast<std::uint64_t>(width * height) > max_texels) {
    return std::nullopt;
  }
  const std::optional<std::array<int, 4>> channel_of = choose_channels(*channels);
  if (!channel_of) return std::nullopt;
  for (const int channel : *channel_of) {
    // Subsampled channels hold fewer texels than the picture; LoadEXR has no way to fill them in.
    if (channel >= 0 && (channels->entries[channel].x_sampling != 1 || channels->entries[channel].y_sampling != 1)) {
      return std::nullopt;
    }
  }
  picture_layout layout{storage == EXR_STORAGE_TILED, window.min.y, static_cast<std::uint32_t>(width),
                        static_cast<std::uint32_t>(height), 0, 0, *channel_of};
  std::int32_t chunk_width = static_cast<std::int32_t>(width);
  std::int32_t chunk_height = 0;
  const exr_result_t sized = layout.tiled ? exr_get_tile_sizes(context, 0, 0, 0, &chunk_width, &chunk_height)
                                          : exr_get_scanlines_per_chunk(context, 0, &chunk_height);
  if (sized != EXR_ERR_SUCCESS || chunk_width < 1 || chunk_height < 1) return std::nullopt;
  layout.chunk_width = static_cast<std::uint32_t>(chunk_width);
  layout.chunk_height = static_cast<std::uint32_t>(chunk_height);
  return layout;
}

// Decodes one chunk after another, reusing the library's buffers. Each chosen channel goes to a
// plane of its own as plain floats: the library's shortcuts for interleaved output mix up channels.
// The other channels share a fifth plane that is never read: the library writes through the null
// pointer that should make it skip the first channel.
class chunk_decoder {
 public:
  chunk_decoder(exr_const_context_t context, const picture_layout& layout)
      : context_(context), channel_of_(layout.channel_of) {
    for (int k = 0; k < 4; ++k) plane_of_[k] = channel_of_[k] < 0 ? -1 : static_cast<int>(plane_for(channel_of_[k]));
  }
  ~chunk_decoder() { exr_decoding_destroy(context_, &pipeline_); }
  chunk_decoder(const chunk_decoder&) = delete;
  chunk_decoder& operator=(const chunk_decoder&) = delete;

  bool decode(const exr_chunk_info_t& chunk) {
    const exr_result_t prepared = started_ ? exr_decoding_update(context_, 0, &chunk, &pipeline_)
                                           : exr_decoding_initialize(context_, 0, &chunk, &pipeline_);
    started_ = true;
    if (prepared != EXR_ERR_SUCCESS) return false;
    width_ = static_cast<std::uint32_t>(chunk.width);
    texels_ = std::size_t{width_} * static_cast<std::uint32_t>(chunk.height);
    planes_.resize(5 * texels_);
    for (int channel = 0; channel < pipeline_.channel_count; ++channel) {
      exr_coding_channel_info_t& output = pipeline_.channels[channel];
      output.decode_to_ptr = reinterpret_cast<std::uint8_t*>(&planes_[plane_for(channel) * texels_]);
      output.user_pixel_stride = sizeof(float);
      output.user_line_stride = static_cast<std::int32_t>(width_ * sizeof(float));
      output.user_bytes_per_element = sizeof(float);
      output.user_data_type = EXR_PIXEL_FLOAT;
    }
    if (exr_decoding_choose_default_routines(context_, 0, &pipeline_) != EXR_ERR_SUCCESS) return false;
    // Writers store a chunk that compression would not shrink as it is, and readers know it by its
    // size; this library would run B44's decompression over it all the same.
    if (chunk.packed_size == chunk.unpacked_size) pipeline_.decompress_fn = nullptr;
    return exr_decoding_run(context_, 0, &pipeline_) == EXR_ERR_SUCCESS;
  }

  // Puts the last chunk's texels into the picture, its top left corner at texel `first`, rows
  // `picture_width` texels apart: a lone channel fills all four values, a missing A is 1.0.
  void copy_to(float* first, std::size_t picture_width) const {
    for (std::size_t texel = 0; texel < texels_; ++texel) {
      float* rgba = first + 4 * ((texel / width_) * picture_width + texel % width_);
      for (int k = 0; k < 4; ++k) rgba[k] = plane_of_[k] < 0 ? 1.0f : planes_[plane_of_[k] * texels_ + texel];
    }
  }

 private:
  // The plane a channel is decoded to: that of the first of R, G, B and A it fills, else the fifth.
  std::size_t plane_for(int channel) const {
    return static_cast<std::size_t>(std::find(channel_of_.begin(), channel_of_.end(), channel) - channel_of_.begin());
  }

  exr_const_context_t context_;
  std::array<int, 4> channel_of_;
  // The plane each of R, G, B and A is read from; -1 for a missing A.
  std::array<int, 4> plane_of_;
  exr_decode_pipeline_t pipeline_{};
  bool started_ = false;
  std::vector<float> planes_;
  std::uint32_t width_ = 0;
  std::size_t texels_ = 0;
};

// The chunk at texel (x, y) of level 0, when the library finds it whole and of the expected size,
// and when what it costs to decode is in proportion to the bytes it holds.
std::optional<exr_chunk_info_t> find_chunk(exr_const_context_t context, const picture_layout& layout,
                                           std::uint32_t x, std::uint32_t y) {
  exr_chunk_info_t chunk;
  const exr_result_t found =
      layout.tiled ? exr_read_tile_chunk_info(context, 0, static_cast<int>(x / layout.chunk_width),
                                              static_cast<int>(y / layout.chunk_height), 0, 0, &chunk)
                   : exr_read_scanline_chunk_info(context, 0, static_cast<int>(layout.min_y + std::int64_t{y}), &chunk);
  if (found != EXR_ERR_SUCCESS) return std::nullopt;
  const std::uint32_t width = std::min(layout.chunk_width, layout.width - x);
  const std::uint32_t height = std::min(layout.chunk_height, layout.height - y);
  if (chunk.width != static_cast<std::int32_t>(width) || chunk.height != static_cast<std::int32_t>(height)) {
    return std::nullopt;
  }
  // An uncompressed chunk shorter than its texels would be decoded from bytes the library never read.
  if (chunk.compression == EXR_COMPRESSION_NONE && chunk.packed_size != chunk.unpacked_size) return std::nullopt;
  const std::uint64_t needs = chunk.unpacked_size + std::uint64_t{5 * sizeof(float)} * width * height;
  if (needs > chunk_allowance && needs / max_bytes_per_packed_byte > chunk.packed_size) return std::nullopt;
  return chunk;
}

// Decodes every chunk of level 0 into the picture, or, with `picture` null, only to see that each
// one decodes.
bool decode_chunks(exr_const_context_t context, const picture_layout& layout, float* picture) {
  chunk_decoder decoder(context, layout);
  for (std::uint32_t y = 0; y < layout.height; y += std::min(layout.chunk_height, layout.height - y)) {
    for (std::uint32_t x = 0; x < layout.width; x += std::min(layout.chunk_width, layout.width - x)) {
      const std::optional<exr_chunk_info_t> chunk = find_chunk(context, layout, x, y);
      if (!chunk || !decoder.decode(*chunk)) return false;
      if (picture) decoder.copy_to(picture + 4 * (std::size_t{y} * layout.width + x), layout.width);
    }
  }
  return true;
}

}  // namespace

bool decode_exr(const std::uint8_t* bytes, std::size_t size, exr_picture& picture) {
  memory_file file{bytes, size};
  const context_ptr context = open_context(file);
  if (!context) return false;
  const std::optional<picture_layout> layout = read_layout(context.get());
  if (!layout) return false;
  const std::size_t values = std::size_t{4} * layout->width * layout->height;
  // A picture larger than one chunk's allowance is allocated only once every chunk has decoded.
  if (values * sizeof(float) > chunk_allowance && !decode_chunks(context.get(), *layout, nullptr)) return false;
  picture.rgba.assign(values, 0.0f);
  if (!decode_chunks(context.get(), *layout, picture.rgba.data())) return false;
  picture.width = layout->width;
  picture.height = layout->height;
  return true;
}

}  // namespace texture_codec
