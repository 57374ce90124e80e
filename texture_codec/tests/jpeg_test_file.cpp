// JPEG files written by libjpeg-turbo into memory.
#include "jpeg_test_file.h"

#include <cstdlib>

namespace codec_test {

std::vector<std::uint8_t> write_jpeg(int width, int height, int components, J_COLOR_SPACE colour_space,
                                     const std::uint8_t* samples,
                                     const std::function<void(jpeg_compress_struct&)>& set_up) {
  // Goes through the standard error manager; no recovery point is set here.
  jpeg_compress_struct encoder{};
  jpeg_error_mgr errors{};
  encoder.err = jpeg_std_error(&errors);
  jpeg_create_compress(&encoder);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // libjpeg allocates out and sets size. The buffer is copied and released with free below.
  jpeg_mem_dest(&encoder, &out, &size);
  encoder.image_width = static_cast<JDIMENSION>(width);
  encoder.image_height = static_cast<JDIMENSION>(height);
  encoder.input_components = components;
  encoder.in_color_space = colour_space;
  // The defaults depend on in_color_space, so that must be set first. set_up runs afterwards so
  // that it can override them.
  jpeg_set_defaults(&encoder);
  set_up(encoder);
  jpeg_start_compress(&encoder, TRUE);
  // samples must hold packed rows of width x components bytes, with no padding between rows.
  const std::size_t row_bytes = std::size_t(width) * components;
  while (encoder.next_scanline < encoder.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples + row_bytes * encoder.next_scanline);
    jpeg_write_scanlines(&encoder, &row, 1);
  }
  jpeg_finish_compress(&encoder);
  jpeg_destroy_compress(&encoder);
  std::vector<std::uint8_t> file(out, out + size);
  std::free(out);
  return file;
}

}  // namespace codec_test
