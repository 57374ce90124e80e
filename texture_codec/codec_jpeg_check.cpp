// The JPEG check decodes a sequential file at an eighth of the size into grey where it can, and reads a
// progressive one into coefficients only: every entropy-coded bit is still read, so every error and
// warning still comes, at a fraction of a full decode's cost.
// libjpeg-turbo reports errors by longjmp, so the decode runs in a function that holds no object
// with a destructor.
#include "codec_jpeg_check.h"

#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <csetjmp>

#include <jpeglib.h>
#include <jerror.h>

namespace texture_codec {
namespace {

struct jpeg_check {
  jpeg_decompress_struct decoder;
  jpeg_error_mgr errors;
  std::jmp_buf escape;
  bool corrupt;
};

[[noreturn]] void leave(j_common_ptr decoder) {
  std::longjmp(reinterpret_cast<jpeg_check*>(decoder->client_data)->escape, 1);
}

// Level -1 is a warning. Only an unknown JFIF revision or Adobe transform says nothing of the data.
void note_message(j_common_ptr decoder, int level) {
  const int code = decoder->err->msg_code;
  if (level < 0 && code != JWRN_JFIF_MAJOR && code != JWRN_ADOBE_XFORM) {
    reinterpret_cast<jpeg_check*>(decoder->client_data)->corrupt = true;
  }
}

bool decode(jpeg_check* check, const std::uint8_t* data, std::size_t size) {
  if (setjmp(check->escape)) return false;
  jpeg_create_decompress(&check->decoder);
  jpeg_mem_src(&check->decoder, data, static_cast<unsigned long>(size));
  jpeg_read_header(&check->decoder, TRUE);
  jpeg_decompress_struct& decoder = check->decoder;
  if (decoder.progressive_mode) {  // every scan is read into coefficients first: no texels are needed
    jpeg_read_coefficients(&decoder);
    jpeg_finish_decompress(&decoder);
    return true;
  }
  decoder.scale_num = 1;
  decoder.scale_denom = 8;
  decoder.dct_method = JDCT_IFAST;
  decoder.do_fancy_upsampling = FALSE;
  if (decoder.jpeg_color_space == JCS_YCbCr || decoder.jpeg_color_space == JCS_GRAYSCALE) {
    decoder.out_color_space = JCS_GRAYSCALE;  // the other components' samples are then never made
  }
  jpeg_start_decompress(&decoder);
  JSAMPARRAY row = (*decoder.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&decoder), JPOOL_IMAGE,
                                                decoder.output_width * decoder.output_components, 1);
  while (decoder.output_scanline < decoder.output_height) jpeg_read_scanlines(&decoder, row, 1);
  jpeg_finish_decompress(&decoder);
  return true;
}

class jpeg_check_holder {
 public:
  jpeg_check_holder() {
    check_.decoder.err = jpeg_std_error(&check_.errors);
    check_.errors.error_exit = leave;
    check_.errors.emit_message = note_message;
    check_.decoder.client_data = &check_;
  }
  ~jpeg_check_holder() { jpeg_destroy_decompress(&check_.decoder); }
  jpeg_check_holder(const jpeg_check_holder&) = delete;
  jpeg_check_holder& operator=(const jpeg_check_holder&) = delete;

  jpeg_check* get() { return &check_; }

 private:
  jpeg_check check_{};
};

}  // namespace

bool jpeg_decodes_cleanly(const std::uint8_t* data, std::size_t size) {
  jpeg_check_holder check;
  return decode(check.get(), data, size) && !check.get()->corrupt;
}

}  // namespace texture_codec
