// The JPEG check decodes a sequential file at an eighth of the size into grey where it can, and reads a
// progressive one into coefficients only: every entropy-coded bit is still read, so every error and
// warning still comes, at a fraction of a full decode's cost.
// libjpeg-turbo reports errors by longjmp, so the decode runs in a function that holds no object
// with a destructor.
#include "codec_jpeg_check.h"

#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <algorithm>
#include <csetjmp>

#include <jpeglib.h>
#include <jerror.h>

#include "codec_memory_budget.h"

namespace texture_codec {
namespace {

// libjpeg-turbo's fast Huffman decoder, which it takes only while this many bytes or more lie in its
// input buffer, reads a bad code as 0 without a warning. Handed no more than this at a time, it
// decodes every file with the decoder that warns, and so reaches the same verdict however the file's
// bytes would be buffered.
constexpr std::size_t input_chunk_bytes = 256;

struct chunked_source {
  jpeg_source_mgr manager;
  const std::uint8_t* data;
  std::size_t size;
  std::size_t given;
};

struct jpeg_check {
  jpeg_decompress_struct decoder;
  jpeg_error_mgr errors;
  chunked_source source;
  std::jmp_buf escape;
  bool corrupt;
};

[[noreturn]] void leave(j_common_ptr decoder) {
  std::longjmp(reinterpret_cast<jpeg_check*>(decoder->client_data)->escape, 1);
}

// Level -1 is a warning. An unknown JFIF revision or Adobe transform says nothing of the data; bytes
// skipped before a marker lie outside the entropy-coded data, and the scan parameters a sequential
// file should not carry are ignored: the picture is still decoded whole. Their counts, too, depend on
// the buffering. Every other warning tells of data lost or not decoded.
void note_message(j_common_ptr decoder, int level) {
  const int code = decoder->err->msg_code;
  if (level < 0 && code != JWRN_JFIF_MAJOR && code != JWRN_ADOBE_XFORM && code != JWRN_EXTRANEOUS_DATA &&
      code != JWRN_NOT_SEQUENTIAL) {
    reinterpret_cast<jpeg_check*>(decoder->client_data)->corrupt = true;
  }
}

void start_source(j_decompress_ptr) {}
void end_source(j_decompress_ptr) {}

// Past the end, an end-of-image marker and the warning of a file cut short, as libjpeg-turbo's own
// sources give them.
boolean next_chunk(j_decompress_ptr decoder) {
  static const JOCTET end_of_image[] = {0xFF, JPEG_EOI};
  auto& source = reinterpret_cast<jpeg_check*>(decoder->client_data)->source;
  if (source.given == source.size) {
    WARNMS(decoder, JWRN_JPEG_EOF);
    source.manager.next_input_byte = end_of_image;
    source.manager.bytes_in_buffer = sizeof(end_of_image);
    return TRUE;
  }
  const std::size_t count = std::min(input_chunk_bytes, source.size - source.given);
  source.manager.next_input_byte = source.data + source.given;
  source.manager.bytes_in_buffer = count;
  source.given += count;
  return TRUE;
}

void skip_bytes(j_decompress_ptr decoder, long count) {
  jpeg_source_mgr& manager = *decoder->src;
  while (count > static_cast<long>(manager.bytes_in_buffer)) {
    count -= static_cast<long>(manager.bytes_in_buffer);
    next_chunk(decoder);
  }
  if (count > 0) {
    manager.next_input_byte += count;
    manager.bytes_in_buffer -= static_cast<std::size_t>(count);
  }
}

// The whole-picture coefficient arrays that a progressive file, or one whose first scan leaves
// components out, makes the decoder allocate: 64 coefficients of 2 bytes a block, each component's
// blocks rounded up to whole units of its sampling factors. Known from the frame header.
std::uint64_t coefficient_array_bytes(const jpeg_decompress_struct& decoder) {
  if (!decoder.progressive_mode && decoder.comps_in_scan == decoder.num_components) return 0;
  std::uint64_t blocks = 0;
  for (int i = 0; i < decoder.num_components; ++i) {
    const jpeg_component_info& component = decoder.comp_info[i];
    const auto round_up = [](std::uint64_t value, std::uint64_t unit) { return (value + unit - 1) / unit * unit; };
    blocks += round_up(component.width_in_blocks, std::uint64_t(component.h_samp_factor)) *
              round_up(component.height_in_blocks, std::uint64_t(component.v_samp_factor));
  }
  return blocks * DCTSIZE2 * sizeof(JCOEF);
}

bool decode(jpeg_check* check) {
  if (setjmp(check->escape)) return false;
  jpeg_create_decompress(&check->decoder);
  check->decoder.src = &check->source.manager;
  jpeg_read_header(&check->decoder, TRUE);
  jpeg_decompress_struct& decoder = check->decoder;
  // stb_image's memory check does not see the component counts it refuses.
  if (!fits_in_memory(coefficient_array_bytes(decoder))) return false;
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
  jpeg_check_holder(const std::uint8_t* data, std::size_t size) {
    check_.decoder.err = jpeg_std_error(&check_.errors);
    check_.errors.error_exit = leave;
    check_.errors.emit_message = note_message;
    check_.decoder.client_data = &check_;
    check_.source = {{}, data, size, 0};
    check_.source.manager.init_source = start_source;
    check_.source.manager.fill_input_buffer = next_chunk;
    check_.source.manager.skip_input_data = skip_bytes;
    check_.source.manager.resync_to_restart = jpeg_resync_to_restart;
    check_.source.manager.term_source = end_source;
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
  jpeg_check_holder check(data, size);
  return decode(check.get()) && !check.get()->corrupt;
}

}  // namespace texture_codec
