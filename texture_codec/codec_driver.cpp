// The command driver: load, configure, compress, decompress, compare, store, release, report time.
#include "codec_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "codec_astc_file.h"
#include "codec_compress.h"
#include "codec_help_texts.h"
#include "codec_image_files.h"
#include "codec_ktx_file.h"
#include "codec_metrics.h"
#include "codec_operations.h"
#include "codec_options.h"
#include "codec_source_image.h"
#include "portability_print.h"
#include "portability_system.h"
#include "portability_text.h"

namespace texture_codec {
namespace {

using portability::utf8_to_utf16;

// Only the difference between two readings is ever printed, so where the count starts has no
// effect on the times shown.
double wall_clock_seconds() {
  return static_cast<double>(portability::system_time_as_file_time()) / 10000000.0;
}

// Entry `index` of the argument vector as a UTF-16 file name; empty when the vector is shorter.
std::u16string file_name_argument(int argc, char** argv, int index) {
  // An argument vector with too few entries gives an empty name, which take_file_names reports as
  // a missing file; for example, argc 3 gives an input name but an empty output name.
  if (argc <= index) return {};
  return utf8_to_utf16(argv[index], std::strlen(argv[index]));
}

// The size test comes first so that text.size() - suffix.size() cannot wrap. The match is
// case-sensitive, so "a.ASTC" does not end with ".astc".
bool ends_with(const std::u16string& text, const std::u16string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The storer for a decoded image; a name without any '.' is stored as KTX.
const storer_row* output_storer(const std::u16string& file_name) {
  // Any '.' counts, even one in a directory part, and then the full name goes to find_storer.
  return find_storer(file_name.find(u'.') == std::u16string::npos ? u".ktx" : file_name);
}

// Rounds up so that a partial block still counts: 13 texels in blocks of 6 give (13 + 5) / 6 = 3.
std::uint32_t block_count(std::uint32_t texels, std::uint32_t block_texels) {
  return (texels + block_texels - 1) / block_texels;
}

void print_codec_failure(const char* what, astcenc_error status) {
  std::printf("ERROR: Codec %s failed: %s\n", what, astcenc_get_error_string(status));
}

// One command and everything it holds; whatever exists is released on every return.
class codec_command {
 public:
  explicit codec_command(const operation_entry& entry) : operation_(entry.operation), profile_(entry.profile) {}

  int run(int argc, char** argv, double start_time);

 private:
  // operation_ is a mask of op_* bits, and each bit that is set enables one step of run.
  bool has(std::uint32_t step) const { return (operation_ & step) != 0; }
  bool is_hdr_profile() const { return profile_ == ASTCENC_PRF_HDR_RGB_LDR_A || profile_ == ASTCENC_PRF_HDR; }

  bool take_file_names(int argc, char** argv);
  bool load_compressed();
  bool configure(int argc, char** argv);
  bool allocate_context();
  bool load_uncompressed();
  void print_source_report() const;
  bool compress();
  bool decompress();
  bool store_compressed() const;
  bool store_uncompressed() const;
  void release();

  const std::uint32_t operation_;
  const astcenc_profile profile_;
  std::u16string input_name_;
  std::u16string output_name_;
  compressed_image astc_{};
  astcenc_config config_{};
  command_options options_;
  // context_ is set only after a successful allocation; source_, decoded_ and astc_.data stay
  // empty until their own step succeeds.
  context_handle context_;
  image_ptr source_;
  bool source_is_hdr_ = false;
  std::uint32_t source_channels_ = 0;
  // Set by decompress and read again by store_uncompressed, so an uncompressed store depends on a
  // decompression having run first.
  const storer_row* storer_ = nullptr;
  image_ptr decoded_;
};

// The order matters: configure reads the block size from astc_, so a compressed load must come
// first, and the uncompressed load sizes its border from config_, so it must follow configure.
int codec_command::run(int argc, char** argv, double start_time) {
  if (!take_file_names(argc, argv)) return 1;
  if (has(op_load_compressed) && !load_compressed()) return 1;
  if (!configure(argc, argv) || !allocate_context()) return 1;
  if (has(op_load_uncompressed) && !load_uncompressed()) return 1;

  // Coding time covers only compression and decompression; loading, comparing and storing count
  // only toward the total.
  const double coding_start = wall_clock_seconds();
  if (has(op_compress) && !compress()) return 1;
  if (has(op_decompress) && !decompress()) return 1;
  const double coding_end = wall_clock_seconds();

  if (has(op_compare)) {
    // This dereferences both images, so the compare bit needs the uncompressed-load and decompress
    // bits in the same operation.
    report_error_metrics(source_is_hdr_, static_cast<int>(source_channels_), *source_, *decoded_,
                         options_.low_fstop, options_.high_fstop);
  }
  if (has(op_store_compressed) && !store_compressed()) return 1;
  if (has(op_store_uncompressed) && !store_uncompressed()) return 1;

  // Memory is freed before the end time is read, so the total includes the release.
  release();
  const double end_time = wall_clock_seconds();
  // A compare prints the timing even when silent is set.
  if (has(op_compare) || !options_.silent) {
    std::printf("Coding time\n");
    std::printf("===========\n\n");
    std::printf("    Total time:                %6.2f s\n", end_time - start_time);
    std::printf("    Coding time:               %6.2f s\n", coding_end - coding_start);
  }
  return 0;
}

// Both names are converted before either is tested.
bool codec_command::take_file_names(int argc, char** argv) {
  input_name_ = file_name_argument(argc, argv, 2);
  output_name_ = file_name_argument(argc, argv, 3);
  if (input_name_.empty()) {
    std::printf("ERROR: Input file not specified\n");
    return false;
  }
  if (output_name_.empty()) {
    std::printf("ERROR: Output file not specified\n");
    return false;
  }
  return true;
}

bool codec_command::load_compressed() {
  // An .astc input carries no colour-space flag, so only KTX input is checked against the profile.
  if (ends_with(input_name_, u".astc")) return read_astc_file(input_name_, astc_) == 0;
  if (!ends_with(input_name_, u".ktx")) {
    std::printf("ERROR: Unknown compressed input file type\n");
    return false;
  }
  bool is_srgb = false;
  if (load_ktx_astc_file(input_name_, is_srgb, astc_) != 0) return false;
  // A mismatch between the file's colour space and the profile only produces a warning; the data
  // still decompresses with the requested profile.
  if (is_srgb && profile_ != ASTCENC_PRF_LDR_SRGB) {
    std::printf("WARNING: Input file is sRGB, but decompressing as linear\n");
  } else if (!is_srgb && profile_ == ASTCENC_PRF_LDR_SRGB) {
    std::printf("WARNING: Input file is linear, but decompressing as sRGB\n");
  }
  return true;
}

// A decompression takes its block size from the data loaded before, which is why loading comes first.
bool codec_command::configure(int argc, char** argv) {
  // Both parsers write into config_, and the block and preset pass runs first, so the codec
  // options are applied on top of the preset.
  if (parse_block_and_preset(argc, argv, profile_, operation_, astc_, config_) != 0) return false;
  return parse_codec_options(argc, argv, operation_, options_, config_) == 0;
}

bool codec_command::allocate_context() {
  astcenc_context* context = nullptr;
  // Ownership passes to context_ only on success, so a failed allocation leaves nothing to free.
  const astcenc_error status = astcenc_context_alloc(config_, options_.thread_count, &context);
  if (status != ASTCENC_SUCCESS) {
    print_codec_failure("context alloc", status);
    return false;
  }
  context_.reset(context);
  return true;
}

bool codec_command::load_uncompressed() {
  // The border is the wider of the two radii: radii of 2 and 3 give a 3-texel border on the loaded
  // image.
  const std::uint32_t border = std::max(config_.v_rgba_radius, config_.a_scale_radius);
  source_ = load_source_image(input_name_, options_.array_size, border, options_.y_flip, source_is_hdr_,
                              source_channels_);
  if (!source_) {
    std::printf("ERROR: Failed to load uncompressed image file\n");
    return false;
  }
  if (!options_.silent) print_source_report();
  return true;
}

void codec_command::print_source_report() const {
  std::printf("Source image\n");
  std::printf("============\n\n");
  portability::print_wide(u"    Source:                     %s\n", input_name_.c_str());
  std::printf("    Color profile:              %s\n", source_is_hdr_ ? "HDR" : "LDR");
  // A depth of 0 or 1 is reported as 2D.
  if (source_->dim_z <= 1) {
    std::printf("    Dimensions:                 2D, %ux%u\n", source_->dim_x, source_->dim_y);
  } else {
    std::printf("    Dimensions:                 3D, %ux%ux%u\n", source_->dim_x, source_->dim_y, source_->dim_z);
  }
  std::printf("    Channels:                   %d\n\n", static_cast<int>(source_channels_));
}

bool codec_command::compress() {
  // The product is taken in 64 bits. For example, 1000x1000x1 with 6x6x1 blocks gives 167 * 167 *
  // 1 = 27889 blocks, and at 16 bytes a block that is 446224 bytes.
  const std::uint64_t blocks = std::uint64_t{block_count(source_->dim_x, config_.block_x)} *
                               block_count(source_->dim_y, config_.block_y) *
                               block_count(source_->dim_z, config_.block_z);
  const std::uint64_t length = blocks * 16;
  // The data's length travels in 32 bits (the .astc reader refuses more), so a larger result is
  // refused as memory that cannot be had.
  astcenc_error status = ASTCENC_ERR_OUT_OF_MEM;
  std::unique_ptr<std::uint8_t[]> data;
  if (length <= std::numeric_limits<std::uint32_t>::max()) {
    data.reset(new std::uint8_t[length]);
    status = compress_image_on_threads(context_.get(), *source_, options_.encode_swizzle, data.get(), length,
                                       options_.thread_count);
  }
  if (status != ASTCENC_SUCCESS) {
    print_codec_failure("compress", status);
    return false;
  }
  // astc_ is filled only after success, so a later decompression or compressed store sees this
  // run's sizes and data.
  astc_.block_x = config_.block_x;
  astc_.block_y = config_.block_y;
  astc_.block_z = config_.block_z;
  astc_.dim_x = source_->dim_x;
  astc_.dim_y = source_->dim_y;
  astc_.dim_z = source_->dim_z;
  astc_.data = std::move(data);
  astc_.data_len = length;
  return true;
}

bool codec_command::decompress() {
  storer_ = output_storer(output_name_);
  if (storer_ == nullptr) {
    // Ends the command, not the caller's process: a mistyped name must not take the host down.
    portability::print_wide(u"ERROR: Unknown file extension for output file: %s\n",
                            file_extension(output_name_).c_str());
    return false;
  }
  // A storer bit depth of -1 accepts either depth, and the profile decides: 16 bits for either HDR
  // profile, 8 bits otherwise.
  const int bit_depth = storer_->bit_depth != -1 ? storer_->bit_depth : (is_hdr_profile() ? 16 : 8);
  // The final 0 requests no border, which is the layout the storers expect.
  decoded_ = create_image(bit_depth, astc_.dim_x, astc_.dim_y, astc_.dim_z, 0);
  const astcenc_error status =
      decoded_ ? astcenc_decompress_image(context_.get(), astc_.data.get(), astc_.data_len, *decoded_,
                                          options_.decode_swizzle)
               : ASTCENC_ERR_OUT_OF_MEM;
  if (status != ASTCENC_SUCCESS) {
    print_codec_failure("decompress", status);
    return false;
  }
  return true;
}

bool codec_command::store_compressed() const {
  // Starts as failure, so only a writer's own result of 0 counts as success.
  int result = 1;
  if (ends_with(output_name_, u".astc")) {
    result = write_astc_file(astc_, output_name_);
  } else if (ends_with(output_name_, u".ktx")) {
    // The KTX output is marked sRGB exactly when the profile is LDR sRGB.
    result = write_ktx_astc_file(astc_, output_name_, profile_ == ASTCENC_PRF_LDR_SRGB);
  } else {
    std::printf("ERROR: Unknown compressed output file type\n");
    return false;
  }
  if (result != 0) {
    std::printf("ERROR: Failed to store compressed image\n");
    return false;
  }
  return true;
}

bool codec_command::store_uncompressed() const {
  // storer_ is null when no decompression ran, and a negative return, such as -1 from
  // save_dds_file, also counts as failure.
  if (storer_ == nullptr || storer_->storer(*decoded_, output_name_, options_.y_flip) < 0) {
    portability::print_wide(u"ERROR: Failed to write output image %s\n", output_name_.c_str());
    return false;
  }
  return true;
}

void codec_command::release() {
  source_.reset();
  decoded_.reset();
  context_.reset();
  astc_.data.reset();
}

}  // namespace

int run_codec_command(int argc, char** argv) {
  // Read before the arguments are parsed, so the total time includes parsing, loading and storing.
  const double start_time = wall_clock_seconds();
  // Running with no operation prints the banner and short usage and counts as success.
  if (argc < 2) {
    print_banner();
    print_short_usage();
    return 0;
  }
  const operation_entry* entry = find_operation(argv[1]);
  // An entry whose operation mask is 0 is rejected the same way as an unknown name.
  if (entry == nullptr || entry->operation == 0) {
    std::printf("ERROR: Unrecognized operation '%s'\n", argv[1]);
    return 1;
  }
  // Help and version look at no further entry.
  if (entry->operation == op_help) {
    print_banner();
    print_long_help();
    return 0;
  }
  if (entry->operation == op_version) {
    print_banner();
    return 0;
  }
  // The command object is temporary, so anything its early returns left behind is released when it
  // is destroyed.
  return codec_command(*entry).run(argc, argv, start_time);
}

}  // namespace texture_codec
