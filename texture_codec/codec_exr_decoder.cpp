// The library parses the header, finds each chunk (a block of scanlines or a tile), reads and
// decompresses it; this file picks the channels, checks what every chunk may cost before the
// library decompresses it, and writes each chunk straight into the image, which it allocates only
// once the file has shown where every chunk lies and the machine can hold it.
#include "codec_exr_decoder.h"

#include <openexr.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "codec_call_threads.h"
#include "codec_exr_channel_choice.h"
#include "codec_exr_chunk_rows.h"
#include "codec_exr_header_end.h"
#include "portability_thread.h"

namespace texture_codec {
namespace {

std::int64_t read_bytes(exr_const_context_t, void* user, void* buffer, std::uint64_t size, std::uint64_t offset,
                        exr_stream_error_func_ptr_t) {
  const exr_bytes& bytes = *static_cast<const exr_bytes*>(user);
  return bytes.read(bytes.source, offset, buffer, size);
}

std::int64_t bytes_size(exr_const_context_t, void* user) {
  return static_cast<std::int64_t>(static_cast<const exr_bytes*>(user)->size);
}

// The caller hears of a failure only as a failed load; the library's reasons are not shown.
void ignore_error(exr_const_context_t, exr_result_t, const char*) {}

struct context_deleter {
  void operator()(exr_context_t context) const { exr_finish(&context); }
};
using context_ptr = std::unique_ptr<std::remove_pointer_t<exr_context_t>, context_deleter>;

context_ptr open_context(const exr_bytes& bytes) {
  exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
  init.user_data = const_cast<exr_bytes*>(&bytes);
  init.read_fn = read_bytes;
  init.size_fn = bytes_size;
  init.error_handler_fn = ignore_error;
  init.flags = EXR_CONTEXT_FLAG_SILENT_HEADER_PARSE;
  exr_context_t context = nullptr;
  // The name only labels the library's messages; it reads through `bytes`.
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
// What one chunk may take (its decompressed bytes and the library's scratch buffer of that size) on
// the file's word alone. Beyond that the chunk must hold a byte for every 16384 of them: the formats
// read here come to at most about 2100 (zlib's 1032 to 1, twice).
constexpr std::uint64_t chunk_allowance = std::uint64_t{128} << 20;
constexpr std::uint64_t max_bytes_per_packed_byte = 16384;

// The picture's level 0 cut into chunks of chunk_width x chunk_height texels, the last ones clipped.
struct picture_layout {
  bool tiled;
  std::int32_t min_y;  // of the data window, where scanline chunks are counted from
  std::uint32_t width, height;
  std::uint32_t chunk_width, chunk_height;
  std::array<int, 4> channel_of;
};

std::optional<std::array<int, 4>> choose_channels(const exr_attr_chlist_t& channels) {
  std::vector<std::string_view> names;
  for (int channel = 0; channel < channels.num_channels; ++channel) {
    const exr_attr_string_t& name = channels.entries[channel].name;
    names.emplace_back(name.str, static_cast<std::size_t>(std::max(name.length, 0)));
  }
  return choose_rgba_channels(names);
}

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
    // Subsampled colour holds fewer texels than the picture, and nothing says how to fill the rest.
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

// The end of the headers, from a start of the file read anew, twice as long, until it holds them.
std::optional<std::uint64_t> headers_end(const exr_bytes& bytes) {
  constexpr std::uint64_t first_length = 64 << 10;
  for (std::uint64_t length = std::min(bytes.size, first_length);; length = std::min(bytes.size, 2 * length)) {
    std::vector<std::uint8_t> start(static_cast<std::size_t>(length));
    if (bytes.read(bytes.source, 0, start.data(), length) != static_cast<std::int64_t>(length)) return std::nullopt;
    if (const std::optional<std::uint64_t> end = exr_header_end(start.data(), start.size())) return end;
    if (length == bytes.size) return std::nullopt;
  }
}

// The library reads the first part's chunk table, 8 bytes a chunk, before any chunk; a table that
// the bytes behind the headers cannot hold is refused before it is allocated.
bool holds_chunk_table(exr_const_context_t context, const exr_bytes& bytes) {
  std::int32_t chunks = 0;
  const std::optional<std::uint64_t> table = headers_end(bytes);
  return table && exr_get_chunk_count(context, 0, &chunks) == EXR_ERR_SUCCESS && chunks > 0 &&
         (bytes.size - *table) / 8 >= static_cast<std::uint64_t>(chunks);
}

// Decompresses one chunk after another with the library, reusing its buffers, and writes each into
// the image itself.
class chunk_decoder {
 public:
  chunk_decoder(exr_const_context_t context, const picture_layout& layout, astcenc_image& image, bool y_flip)
      : context_(context), layout_(layout), image_(image), y_flip_(y_flip) {}
  ~chunk_decoder() { exr_decoding_destroy(context_, &pipeline_); }
  chunk_decoder(const chunk_decoder&) = delete;
  chunk_decoder& operator=(const chunk_decoder&) = delete;

  // The library chooses its routines lazily, in state that every decoder shares, at the first
  // choice: it is made here, on the calling thread, before any helper thread starts, and kept.
  bool prepare(const exr_chunk_info_t& chunk) {
    if (exr_decoding_initialize(context_, 0, &chunk, &pipeline_) != EXR_ERR_SUCCESS ||
        exr_decoding_choose_default_routines(context_, 0, &pipeline_) != EXR_ERR_SUCCESS) {
      return false;
    }
    read_ = pipeline_.read_fn;
    decompress_ = pipeline_.decompress_fn;
    return true;
  }

  bool decode(const exr_chunk_info_t& chunk, const chunk_area& area) {
    if (exr_decoding_update(context_, 0, &chunk, &pipeline_) != EXR_ERR_SUCCESS) return false;
    // With no channel to unpack to, the library only reads and decompresses. Writers store a chunk
    // that compression would not shrink as it is, and readers know it by its size; this library
    // would run B44's decompression over it all the same.
    const bool stored_whole = chunk.packed_size == chunk.unpacked_size;
    pipeline_.read_fn = read_;
    pipeline_.decompress_fn = stored_whole ? nullptr : decompress_;
    pipeline_.unpack_and_convert_fn = nullptr;
    if (exr_decoding_run(context_, 0, &pipeline_) != EXR_ERR_SUCCESS) return false;
    channels_.clear();
    for (int channel = 0; channel < pipeline_.channel_count; ++channel) {
      const exr_coding_channel_info_t& stored = pipeline_.channels[channel];
      const sample_type type = stored.data_type == EXR_PIXEL_HALF    ? sample_type::half
                               : stored.data_type == EXR_PIXEL_FLOAT ? sample_type::float32
                                                                     : sample_type::uint32;
      channels_.push_back({type, stored.y_samples, static_cast<std::uint32_t>(std::max(stored.width, 0))});
    }
    const void* bytes = stored_whole ? pipeline_.packed_buffer : pipeline_.unpacked_buffer;
    if (bytes == nullptr) return false;
    const decompressed_chunk decompressed{static_cast<const std::uint8_t*>(bytes), chunk.unpacked_size,
                                          std::int64_t{chunk.start_y}, area};
    return write_chunk_rows(image_, y_flip_, decompressed, channels_, layout_.channel_of);
  }

 private:
  using routine = exr_result_t (*)(exr_decode_pipeline_t*);

  exr_const_context_t context_;
  const picture_layout& layout_;
  astcenc_image& image_;
  bool y_flip_;
  exr_decode_pipeline_t pipeline_{};
  routine read_ = nullptr;
  routine decompress_ = nullptr;
  std::vector<stored_channel> channels_;
};

// Chunks are numbered row by row from the picture's top left; the last ones of a row or column are
// clipped.
std::uint64_t chunk_columns(const picture_layout& layout) {
  return (std::uint64_t{layout.width} + layout.chunk_width - 1) / layout.chunk_width;
}

std::uint64_t chunk_count(const picture_layout& layout) {
  return chunk_columns(layout) * ((std::uint64_t{layout.height} + layout.chunk_height - 1) / layout.chunk_height);
}

chunk_area area_of_chunk(const picture_layout& layout, std::uint64_t index) {
  const std::uint64_t columns = chunk_columns(layout);
  const auto x = static_cast<std::uint32_t>(index % columns * layout.chunk_width);
  const auto y = static_cast<std::uint32_t>(index / columns * layout.chunk_height);
  return {x, y, std::min(layout.chunk_width, layout.width - x), std::min(layout.chunk_height, layout.height - y)};
}

// The chunk that covers `area` of level 0, when the library finds it whole and of that size, and when
// what it costs to decode is in proportion to the bytes it holds.
std::optional<exr_chunk_info_t> find_chunk(exr_const_context_t context, const picture_layout& layout,
                                           const chunk_area& area) {
  exr_chunk_info_t chunk;
  const exr_result_t found =
      layout.tiled
          ? exr_read_tile_chunk_info(context, 0, static_cast<int>(area.x / layout.chunk_width),
                                     static_cast<int>(area.y / layout.chunk_height), 0, 0, &chunk)
          : exr_read_scanline_chunk_info(context, 0, static_cast<int>(layout.min_y + std::int64_t{area.y}), &chunk);
  if (found != EXR_ERR_SUCCESS) return std::nullopt;
  if (chunk.width != static_cast<std::int32_t>(area.width) || chunk.height != static_cast<std::int32_t>(area.height)) {
    return std::nullopt;
  }
  // An uncompressed chunk shorter than its texels would be decoded from bytes the library never read.
  if (chunk.compression == EXR_COMPRESSION_NONE && chunk.packed_size != chunk.unpacked_size) return std::nullopt;
  const std::uint64_t needs = 2 * chunk.unpacked_size;
  if (needs > chunk_allowance && needs / max_bytes_per_packed_byte > chunk.packed_size) return std::nullopt;
  return chunk;
}

// The most that decoding one chunk keeps beside the image: its compressed and
// decompressed bytes and the library's scratch space; nothing when a chunk is missing. Finding
// every chunk also has the library read the chunk table, before the threads share it.
std::optional<std::uint64_t> chunk_working_set(exr_const_context_t context, const picture_layout& layout) {
  std::uint64_t largest = 0;
  for (std::uint64_t index = 0; index < chunk_count(layout); ++index) {
    const std::optional<exr_chunk_info_t> chunk = find_chunk(context, layout, area_of_chunk(layout, index));
    if (!chunk) return std::nullopt;
    largest = std::max(largest, chunk->packed_size + 2 * chunk->unpacked_size);
  }
  return largest;
}

// Each thread, the calling one among them, has its own decoder and takes the next chunk until none is
// left or one fails. Each chunk fills rows and columns of its own, so the image is the same whatever
// the order.
struct shared_decode {
  exr_const_context_t context;
  const picture_layout& layout;
  std::atomic<std::uint64_t> next{0};
  std::atomic<bool> failed{false};
};

struct decode_worker {
  shared_decode* shared;
  std::unique_ptr<chunk_decoder> decoder;
};

std::uint32_t decode_chunks(void* argument) {
  decode_worker& worker = *static_cast<decode_worker*>(argument);
  shared_decode& shared = *worker.shared;
  for (std::uint64_t index; !shared.failed && (index = shared.next++) < chunk_count(shared.layout);) {
    const chunk_area area = area_of_chunk(shared.layout, index);
    const std::optional<exr_chunk_info_t> chunk = find_chunk(shared.context, shared.layout, area);
    if (!chunk || !worker.decoder->decode(*chunk, area)) {
      shared.failed = true;
      break;
    }
  }
  return 0;
}

}  // namespace

image_ptr decode_exr_image(const exr_bytes& bytes, std::uint32_t dim_pad, bool y_flip) {
  const context_ptr context = open_context(bytes);
  if (!context || !holds_chunk_table(context.get(), bytes)) return nullptr;
  const std::optional<picture_layout> layout = read_layout(context.get());
  if (!layout) return nullptr;
  const std::uint64_t image_bytes = image_stored_bytes(16, layout->width, layout->height, 1, dim_pad);
  const std::optional<std::uint64_t> working_set = chunk_working_set(context.get(), *layout);
  if (image_bytes == 0 || !working_set) return nullptr;
  // Beside the image, the library keeps the chunk table, 8 bytes a chunk; each thread keeps the
  // buffers of the chunk it decodes.
  const std::uint64_t chunks = chunk_count(*layout);
  const std::uint32_t threads = threads_that_fit(image_bytes + bytes.held + 8 * chunks, *working_set, chunks);
  if (threads == 0) return nullptr;
  image_ptr image = create_image(16, layout->width, layout->height, 1, dim_pad);
  if (!image) return nullptr;
  shared_decode shared{context.get(), *layout};
  std::vector<decode_worker> workers;
  const std::optional<exr_chunk_info_t> first = find_chunk(context.get(), *layout, area_of_chunk(*layout, 0));
  for (std::uint32_t thread = 0; thread < threads; ++thread) {
    workers.push_back({&shared, std::make_unique<chunk_decoder>(context.get(), *layout, *image, y_flip)});
    if (!first || !workers.back().decoder->prepare(*first)) return nullptr;
  }
  {
    // The calling thread is one of them; a helper the system will not start leaves its share to the others.
    std::vector<portability::thread_handle> helpers;
    for (std::uint32_t helper = 1; helper < threads; ++helper) {
      helpers.push_back(portability::create_thread(decode_chunks, &workers[helper]));
    }
    decode_chunks(&workers[0]);
  }
  if (shared.failed) return nullptr;
  fill_image_border(*image);
  return image;
}

}  // namespace texture_codec
