// Image files by content: PNG through libpng, JPEG checked by libjpeg-turbo, then it and Targa, BMP,
// PNM, Radiance HDR and whatever else stb_image knows decoded by stb_image, all from the bytes of files
// we open.
#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "codec_file_bytes.h"
#include "codec_jpeg_check.h"
#include "codec_library_files.h"
#include "codec_memory_budget.h"
#include "codec_png_decoder.h"
#include "codec_stb_input_check.h"
#include "codec_stb_stream.h"
#include "portability_file.h"
#include "portability_print.h"

namespace texture_codec {
namespace {

// stb_image's own picture and working buffers, at most: float Radiance texels, 16-bit samples with
// their 8-bit copy, or a progressive JPEG's coefficients beside its samples and picture, and beside
// those of libjpeg-turbo's check.
constexpr std::uint64_t stb_working_bytes_per_texel = 24;

struct stb_deleter {
  void operator()(void* pixels) const { stbi_image_free(pixels); }
};
template <typename T>
using stb_pixels = std::unique_ptr<T, stb_deleter>;

// stb_image takes a length in an int: files of 2 GiB or more are out of its reach.
int stb_length(const std::vector<std::uint8_t>& bytes) {
  return static_cast<int>(bytes.size());
}

// Whether the picture the header declares, its image and stb_image's buffers fit in memory.
bool stb_decode_fits(const std::vector<std::uint8_t>& bytes, bool hdr, std::uint32_t dim_pad) {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (!stb_declared_size(bytes.data(), bytes.size(), width, height)) return true;  // refused by the decoder
  const std::uint64_t image_bytes = image_stored_bytes(hdr ? 16 : 8, width, height, 1, dim_pad);
  return fits_in_memory(image_bytes + stb_working_bytes_per_texel * width * height);
}

// A PNM value v of a file whose largest value is m means v x 255 / m, rounded; values past m are
// taken as m.
std::vector<stbi_uc> pnm_levels(int max_value) {
  std::vector<stbi_uc> levels;
  for (int v = 0; v < 256; ++v) {
    const int value = std::min(v, max_value);
    levels.push_back(static_cast<stbi_uc>((value * 510 + max_value) / (2 * max_value)));
  }
  return levels;
}

// stb_image's decode of a picture, as `decode` (one of its callback entry points) makes it, kept only
// when every byte it read lay in the file: one cut short it would complete with zeros.
template <typename T, typename Decode>
stb_pixels<T> decode_whole_file(const std::vector<std::uint8_t>& bytes, Decode decode, int& width, int& height) {
  stb_stream stream(bytes.data(), bytes.size());
  stb_pixels<T> pixels(decode(&stb_stream::callbacks, &stream, &width, &height, nullptr, 4));
  return stream.read_past_end() ? nullptr : std::move(pixels);
}

image_ptr load_hdr_pixels(const std::vector<std::uint8_t>& bytes, std::uint32_t dim_pad, bool y_flip) {
  int width = 0;
  int height = 0;
  const stb_pixels<float> pixels = decode_whole_file<float>(bytes, stbi_loadf_from_callbacks, width, height);
  if (!pixels) return nullptr;
  return image_from_float_rgba(pixels.get(), width, height, dim_pad, y_flip);
}

// The image that an 8-bit decode of the picture the header declares fills.
image_ptr declared_ldr_image(const std::vector<std::uint8_t>& bytes, std::uint32_t dim_pad) {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (!stb_declared_size(bytes.data(), bytes.size(), width, height)) return nullptr;
  return create_image(8, width, height, 1, dim_pad);
}

// stb_image's 8-bit texels copied into `image`, made for the declared size; false when the decoder
// refuses the file or decodes another size. libjpeg-turbo has read a JPEG whole before, so stb_image
// decodes it from memory; it reads every other file through callbacks that show a read past its end.
bool decode_ldr_texels(const std::vector<std::uint8_t>& bytes, astcenc_image& image, bool y_flip) {
  // stb_image hands on a PNM file's values as they are stored, whatever the largest value.
  const int pnm_max_value = stb_pnm_max_value(bytes.data(), bytes.size());
  if (pnm_max_value == 0) return false;  // no value can mean anything
  const std::vector<stbi_uc> levels = pnm_max_value > 0 && pnm_max_value < 255 ? pnm_levels(pnm_max_value)
                                                                                : std::vector<stbi_uc>();
  int width = 0;
  int height = 0;
  const stb_pixels<stbi_uc> pixels =
      is_stb_jpeg(bytes.data(), bytes.size())
          ? stb_pixels<stbi_uc>(stbi_load_from_memory(bytes.data(), stb_length(bytes), &width, &height, nullptr, 4))
          : decode_whole_file<stbi_uc>(bytes, stbi_load_from_callbacks, width, height);
  if (!pixels || std::uint32_t(width) != image.dim_x || std::uint32_t(height) != image.dim_y) return false;
  const std::size_t row_bytes = std::size_t{4} * image.dim_x;
  for (int row = 0; row < height; ++row) {
    const stbi_uc* source = pixels.get() + row_bytes * (y_flip ? height - 1 - row : row);
    auto* destination = static_cast<std::uint8_t*>(image.data[0][row + image.dim_pad]) + std::size_t{4} * image.dim_pad;
    std::copy(source, source + row_bytes, destination);
    if (!levels.empty()) {
      for (std::size_t i = 0; i < row_bytes; ++i) {
        if (i % 4 != 3) destination[i] = levels[destination[i]];
      }
    }
  }
  fill_image_border(image);
  return true;
}

image_ptr load_ldr_pixels(const std::vector<std::uint8_t>& bytes, std::uint32_t dim_pad, bool y_flip) {
  image_ptr image = declared_ldr_image(bytes, dim_pad);
  return image && decode_ldr_texels(bytes, *image, y_flip) ? std::move(image) : nullptr;
}

// libjpeg-turbo's check must pass before stb_image decodes a JPEG.
image_ptr load_checked_jpeg(const std::vector<std::uint8_t>& bytes, std::uint32_t dim_pad, bool y_flip) {
  return jpeg_decodes_cleanly(bytes.data(), bytes.size()) ? load_ldr_pixels(bytes, dim_pad, y_flip) : nullptr;
}

image_ptr decode_file_bytes(const std::vector<std::uint8_t>& bytes, std::uint32_t dim_pad, bool y_flip, bool& hdr) {
  if (bytes.size() > INT_MAX) return nullptr;
  hdr = stbi_is_hdr_from_memory(bytes.data(), stb_length(bytes)) != 0;  // a recognised Radiance header
  if (!stb_input_is_safe(bytes.data(), bytes.size(), hdr)) return nullptr;
  if (is_png_file(bytes.data(), bytes.size())) return decode_png_file(bytes.data(), bytes.size(), dim_pad, y_flip);
  if (!stb_decode_fits(bytes, hdr, dim_pad)) return nullptr;
  if (is_stb_jpeg(bytes.data(), bytes.size())) return load_checked_jpeg(bytes, dim_pad, y_flip);
  return hdr ? load_hdr_pixels(bytes, dim_pad, y_flip) : load_ldr_pixels(bytes, dim_pad, y_flip);
}

}  // namespace

void print_load_failure(const std::u16string& file_name) {
  portability::print_wide(u"ERROR: Failed to load image %s (%s)\n", file_name.c_str(), u"");
}

image_ptr load_stb_file(const std::u16string& file_name, std::uint32_t dim_pad, bool y_flip, bool& is_hdr,
                        std::uint32_t& component_count) {
  image_ptr image;
  bool hdr = false;
  // Decoded from the very bytes that were checked: stb_image's own reading of a stream can go back
  // only within its first buffer, and so may see other bytes than those.
  if (const portability::file_handle file = portability::open_file(file_name, "rb")) {
    image = decode_file_bytes(read_whole_file(file.get()), dim_pad, y_flip, hdr);
  }
  if (!image) {
    print_load_failure(file_name);
    return nullptr;
  }
  is_hdr = hdr;
  component_count = 4;
  return image;
}

}  // namespace texture_codec
