// PNG through libpng. libpng reports errors by longjmp, so each call that may raise one runs in a
// function that holds no object with a destructor.
#include "codec_png_decoder.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "codec_memory_budget.h"

namespace texture_codec {
namespace {

// stb_image's limit on a side, which libpng's default of a million texels would undercut.
constexpr png_uint_32 max_side = 1 << 24;

struct png_source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position;
};

[[noreturn]] void raise_error(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep out, std::size_t count) {
  auto* source = static_cast<png_source*>(png_get_io_ptr(png));
  if (count > source->size - source->position) png_error(png, "file cut short");
  std::memcpy(out, source->data + source->position, count);
  source->position += count;
}

class png_reader {
 public:
  png_reader() : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, raise_error, ignore_warning)) {
    if (png_) info_ = png_create_info_struct(png_);
  }
  ~png_reader() { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }
  png_reader(const png_reader&) = delete;
  png_reader& operator=(const png_reader&) = delete;

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_;
  png_infop info_ = nullptr;
};

// Whether the image fits beside libpng's working set: its current and previous row, each up to 8
// bytes a texel before the transforms narrow them, and our table of row pointers.
bool png_load_fits(png_uint_32 width, png_uint_32 height, std::uint32_t dim_pad) {
  const std::uint64_t image_bytes = image_stored_bytes(8, width, height, 1, dim_pad);
  const std::uint64_t decode_bytes = 2 * (std::uint64_t{8} * width + 64) + sizeof(png_bytep) * std::uint64_t{height};
  return image_bytes != 0 && fits_in_memory(image_bytes + decode_bytes);
}

// Reads the header and sets the transforms that give 8-bit RGBA rows, or rows of one palette index a
// byte for a palette image, whose PLTE count `palette_entries` then tells (else 0); false when the
// load cannot fit in memory. No object with a destructor lives here: libpng's errors leave by longjmp.
bool read_header(png_structp png, png_infop info, png_source* source, std::uint32_t dim_pad, int* palette_entries) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, source, read_bytes);
  png_set_user_limits(png, max_side, max_side);
  // stb_image does not check CRCs or Adler-32: data with a wrong check value is still defined.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  // Nor does it read the window size a zlib header claims: data that reach further back still count.
  png_set_option(png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
  png_read_info(png, info);
  png_colorp palette = nullptr;
  *palette_entries = 0;
  if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) {
    png_get_PLTE(png, info, &palette, palette_entries);
    png_set_packing(png);
  } else {
    png_set_expand(png);    // grey below 8 bits to 8, tRNS to alpha
    png_set_strip_16(png);  // the high byte, as stb_image keeps it
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  // libpng allocates its rows as it starts them, here: the load is weighed whole before.
  if (!png_load_fits(png_get_image_width(png, info), png_get_image_height(png, info), dim_pad)) return false;
  png_read_update_info(png, info);
  const std::size_t texel_bytes = *palette_entries > 0 ? 1 : 4;
  return png_get_rowbytes(png, info) == texel_bytes * png_get_image_width(png, info);
}

bool read_rows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

// Turns each row's indices, which fill its last quarter, into RGBA texels from the palette and its
// tRNS alphas. An index past the palette is refused: stb_image read it from its stack.
bool expand_palette(png_structp png, png_infop info, astcenc_image& image) {
  png_colorp palette = nullptr;
  int palette_entries = 0;
  png_get_PLTE(png, info, &palette, &palette_entries);
  png_bytep alphas = nullptr;
  int alpha_entries = 0;
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_get_tRNS(png, info, &alphas, &alpha_entries, nullptr);
  const std::size_t width = image.dim_x;
  for (std::uint32_t row = 0; row < image.dim_y; ++row) {
    auto* texels = static_cast<std::uint8_t*>(image.data[0][row + image.dim_pad]) + std::size_t{4} * image.dim_pad;
    // Texel x overwrites only indices before index x: it ends at 4x + 3, below index x at 3 x width + x.
    for (std::size_t x = 0; x < width; ++x) {
      const int index = texels[3 * width + x];
      if (index >= palette_entries) return false;
      texels[4 * x] = palette[index].red;
      texels[4 * x + 1] = palette[index].green;
      texels[4 * x + 2] = palette[index].blue;
      texels[4 * x + 3] = index < alpha_entries ? alphas[index] : 0xFF;
    }
  }
  return true;
}

}  // namespace

bool is_png_file(const std::uint8_t* data, std::size_t size) {
  return size >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

image_ptr decode_png_file(const std::uint8_t* data, std::size_t size, std::uint32_t dim_pad, bool y_flip) {
  const png_reader reader;
  if (!reader.info()) return nullptr;
  png_source source{data, size, 0};
  int palette_entries = 0;
  if (!read_header(reader.png(), reader.info(), &source, dim_pad, &palette_entries)) return nullptr;
  const png_uint_32 width = png_get_image_width(reader.png(), reader.info());
  const png_uint_32 height = png_get_image_height(reader.png(), reader.info());
  // Rows are decoded straight into the image.
  image_ptr image = create_image(8, width, height, 1, dim_pad);
  if (!image) return nullptr;
  // A palette image's indices go to the end of each row, to be expanded in place.
  const std::size_t index_offset = palette_entries > 0 ? std::size_t{3} * width : 0;
  std::vector<png_bytep> rows(height);
  for (png_uint_32 row = 0; row < height; ++row) {
    rows[y_flip ? height - 1 - row : row] =
        static_cast<png_bytep>(image->data[0][row + dim_pad]) + std::size_t{4} * dim_pad + index_offset;
  }
  if (!read_rows(reader.png(), rows.data())) return nullptr;
  if (palette_entries > 0 && !expand_palette(reader.png(), reader.info(), *image)) return nullptr;
  fill_image_border(*image);
  return image;
}

}  // namespace texture_codec
