// ASTCCodec end to end, called through the shared library's export with real files.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec_entry.h"
#include "codec_file_test_support.h"
#include "codec_half.h"
#include "codec_help_texts.h"
#include "codec_image_files.h"
#include "codec_library_files.h"
#include "codec_memory_budget.h"
#include "codec_reference_decoder.h"
#include "exr_corpus.h"

// Counts the threads this process starts, the library's workers included, and starts them as asked.
std::atomic<int> threads_started{0};

// Because the test binary defines pthread_create itself, thread starts made through that symbol,
// including the library's, resolve here first. The real function is then found as the next
// definition in lookup order. The counter goes up before the real call, so it counts requested
// starts, whether or not they succeed.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument) {
  // A function-local static, so the dlsym lookup runs once, on the first thread start, and later
  // starts reuse the pointer.
  static const auto start_thread = reinterpret_cast<decltype(&pthread_create)>(dlsym(RTLD_NEXT, "pthread_create"));
  ++threads_started;
  return start_thread(thread, attributes, routine, argument);
}

namespace {

using namespace texture_codec;
using namespace codec_test;

// result stays -1 only if the entry was never reached. Every check on it expects 0 or 1.
struct outcome {
  int result = -1;
  std::string output;
};

// Builds a real argv: the program name comes first, so the given words become argv[1] onward, as a
// command line would deliver them. storage owns the strings that argv points into and lives until
// the call returns.
outcome run_codec(const std::vector<std::string>& words) {
  std::vector<std::string> storage{"astccodec"};
  storage.insert(storage.end(), words.begin(), words.end());
  std::vector<char*> argv;
  // storage is not resized after this loop, so the char pointers taken here stay valid for the
  // call.
  for (std::string& word : storage) argv.push_back(word.data());
  outcome out;
  // The entry's return value is written from inside the lambda, so out is captured by reference.
  // The same object also receives the printed text.
  out.output = printed([&] { out.result = ASTCCodec(static_cast<int>(argv.size()), argv.data()); });
  return out;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ASTCCodec through the command-line runner in a child process, so that a crash fails the test and
// not the test binary, and a call that runs on and on fails it (after 500 s, which a sanitizer build
// of the largest call needs under load): the wait status and everything printed.
struct runner_outcome {
  // The raw wait status from pclose. It stays -1 if the pipe could not be opened.
  int status = -1;
  std::string output;
};

// Single quotes keep spaces and shell characters in a word literal. A word must therefore not
// contain a single quote itself.
runner_outcome run_runner(const std::vector<std::string>& words) {
  std::string command = std::string("timeout 500 ") + CODEC_RUNNER;
  for (const std::string& word : words) command += " '" + word + "'";
  runner_outcome out;
  // Standard error is merged into the pipe, so output holds the ERROR lines as well as normal
  // output.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[4096];
  // Reads in 4 KiB chunks until fread returns 0, at end of stream or on a read error.
  for (std::size_t size; (size = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0;) out.output.append(chunk, size);
  // If timeout stops the runner, it reports its own non-zero exit code. A runner killed by a
  // signal fails WIFEXITED. Either way, exited_with(out, 0) is false.
  out.status = pclose(pipe);
  return out;
}

// True only for a normal exit with exactly this code. Death by a signal never matches.
bool exited_with(const runner_outcome& out, int code) {
  return WIFEXITED(out.status) && WEXITSTATUS(out.status) == code;
}

// Texels with detail in every channel, so that the encoder has real choices to make.
image_ptr detailed_image(std::uint32_t dim_x, std::uint32_t dim_y) {
  // Every channel varies differently with x and y. For example, at x = 3, y = 2 the texel is (133,
  // 106, 42, 240). Alpha stays between 128 and 255, so no texel is fully transparent.
  return make_image(8, dim_x, dim_y, 1, 0, [](int x, int y, int) {
    return std::vector<std::uint16_t>{static_cast<std::uint16_t>((x * 37 + y * 11) % 256),
                                      static_cast<std::uint16_t>((y * 53) % 256),
                                      static_cast<std::uint16_t>((x * y * 7) % 256),
                                      static_cast<std::uint16_t>(255 - (x * 5) % 128)};
  });
}

class CodecEntry : public testing::Test {
 protected:
  // The 17 x 9 input is not a multiple of any block width or height used below, so edge blocks are
  // always partial. The test requires save_png_file to return 4, and the ASSERT stops the test if
  // it does not.
  void SetUp() override { ASSERT_EQ(save_png_file(*detailed_image(17, 9), folder_.name("in.png"), false), 4); }

  std::string path(const std::string& leaf) const { return folder_.path(leaf).string(); }

  // Compresses in.png into `leaf` quietly and checks that it worked.
  void compress_to(const std::string& leaf, const std::string& operation = "-cl", const std::string& block = "4x4") {
    // -fast keeps the encode short, and -silent leaves only failure output to show in the
    // assertion message.
    const outcome out = run_codec({operation, path("in.png"), path(leaf), block, "-fast", "-silent"});
    ASSERT_EQ(out.result, 0) << out.output;
  }

  // Each test gets its own temp_folder, so file names such as out.astc never collide between
  // tests.
  temp_folder folder_;
};

// Covers both ways of giving no command: argc of 0 with a null argv, and the program name alone.
// Both must return 0 and print exactly the banner followed by the short usage.
TEST(CodecEntryWithoutFiles, FewerThanTwoArgumentsPrintBannerAndShortUsage) {
  const std::string expected = printed(print_banner) + printed(print_short_usage);
  outcome none;
  // Called directly, because run_codec always supplies a program name. This shows the entry
  // accepts a null argv when argc is 0.
  none.output = printed([&] { none.result = ASTCCodec(0, nullptr); });
  EXPECT_EQ(none.result, 0);
  EXPECT_EQ(none.output, expected);
  const outcome program_only = run_codec({});
  EXPECT_EQ(program_only.result, 0);
  EXPECT_EQ(program_only.output, expected);
}

TEST(CodecEntryWithoutFiles, HelpAndVersionIgnoreFurtherWords) {
  // The trailing words would otherwise read as an input file and an option. -help and -version
  // must stop before parsing them.
  const outcome help = run_codec({"-help", "in.png", "-j"});
  EXPECT_EQ(help.result, 0);
  EXPECT_EQ(help.output, printed(print_banner) + printed(print_long_help));
  const outcome version = run_codec({"-version", "-cl", "x"});
  EXPECT_EQ(version.result, 0);
  EXPECT_EQ(version.output, printed(print_banner));
}

TEST_F(CodecEntry, RefusalsPrintTheirLineAndReturnOne) {
  const std::string in = path("in.png");
  const std::string missing = path("missing.png");
  const struct {
    std::vector<std::string> words;
    std::string output;
  } cases[] = {
      {{"-CL", in, "o.astc", "4x4", "-fast"}, "ERROR: Unrecognized operation '-CL'\n"},
      {{"-cl"}, "ERROR: Input file not specified\n"},
      {{"-cl", in}, "ERROR: Output file not specified\n"},
      {{"-cl", "", path("o.astc")}, "ERROR: Input file not specified\n"},
      {{"-dl", path("x.ASTC"), path("o.png")}, "ERROR: Unknown compressed input file type\n"},
      {{"-dl", path("x.tga"), path("o.png")}, "ERROR: Unknown compressed input file type\n"},
      {{"-cl", missing, path("o.astc"), "4x4", "-fast", "-silent"},
       "ERROR: Failed to load image " + missing + " ()\nERROR: Failed to load uncompressed image file\n"},
      {{"-cl", in, path("o.KTX"), "4x4", "-fast", "-silent"}, "ERROR: Unknown compressed output file type\n"},
      {{"-cl", in, path("o.astc"), "4x4", "-fast", "-j", "-1", "-silent"},
       "ERROR: Codec context alloc failed: ASTCENC_ERR_OUT_OF_MEM\n"},
      {{"-cl", in, path("no_folder/o.astc"), "4x4", "-fast", "-silent"},
       "ERROR: File open failed '" + path("no_folder/o.astc") + "'\nERROR: Failed to store compressed image\n"},
  };
  // Each refusal must return exactly 1 and print only its listed lines. The cases show that
  // operation names and extensions are matched case-sensitively ("-CL", ".ASTC", ".KTX"), and that
  // an empty input name counts as missing. They also show that "-j -1" surfaces as an
  // out-of-memory failure when the context is allocated.
  for (const auto& c : cases) {
    const outcome out = run_codec(c.words);
    // The first word labels which case failed.
    EXPECT_EQ(out.result, 1) << c.words[0];
    EXPECT_EQ(out.output, c.output);
  }
  // A test prints its metrics and then fails to store.
  const outcome test = run_codec({"-tl", in, path("no_folder/o.png"), "4x4", "-fast", "-silent"});
  EXPECT_EQ(test.result, 1);
  const std::string failure = "ERROR: Failed to write output image " + path("no_folder/o.png") + "\n";
  EXPECT_EQ(test.output.substr(test.output.size() - failure.size()), failure) << test.output;
  EXPECT_EQ(test.output.rfind("Error metrics\n", 0), 0u) << test.output;
}

// Each started block costs 16 bytes after a 16-byte header. For 17 x 9 with 8x8 blocks, ceil(17/8)
// = 3 by ceil(9/8) = 2 gives 6 blocks, or 96 bytes. With 4x4 it is 5 by 3 = 15 blocks, or 240
// bytes. A 1 x 1 image still takes one whole block.
TEST_F(CodecEntry, PayloadHoldsSixteenBytesForEveryStartedBlock) {
  ASSERT_EQ(save_png_file(*detailed_image(1, 1), folder_.name("one.png"), false), 4);
  const struct {
    std::string input, block;
    std::uintmax_t payload;
  } cases[] = {
      {"in.png", "8x8", 96},  // 17 x 9 texels: 3 x 2 blocks
      {"in.png", "4x4", 5 * 3 * 16},
      {"one.png", "4x4", 16},
  };
  for (const auto& c : cases) {
    const outcome out = run_codec({"-cl", path(c.input), path("out.astc"), c.block, "-fast", "-silent"});
    ASSERT_EQ(out.result, 0) << out.output;
    EXPECT_EQ(std::filesystem::file_size(folder_.path("out.astc")), 16 + c.payload) << c.input << " " << c.block;
  }
}

// The expected counts show that "-j 1" works on the calling thread and starts none. Any larger
// count starts exactly that many threads, so the calling thread is not one of the workers. All
// three outputs must still be byte-identical.
TEST_F(CodecEntry, CallingThreadAndWorkersProduceTheSameData) {
  const struct {
    const char* threads;
    int started;
  } cases[] = {{"1", 0}, {"2", 2}, {"5", 5}};
  for (const auto& c : cases) {
    // threads_started counts for the whole process across tests, so only the difference around
    // this one call is checked.
    const int started_before = threads_started.load();
    const outcome out = run_codec({"-cl", path("in.png"), path(std::string("j") + c.threads + ".astc"), "5x5",
                                   "-medium", "-j", c.threads, "-silent"});
    ASSERT_EQ(out.result, 0) << out.output;
    EXPECT_EQ(threads_started.load() - started_before, c.started) << "-j " << c.threads;
  }
  EXPECT_EQ(read_bytes(folder_.path("j1.astc")), read_bytes(folder_.path("j2.astc")));
  EXPECT_EQ(read_bytes(folder_.path("j1.astc")), read_bytes(folder_.path("j5.astc")));
}

// 37 x 21 with 6x5 blocks leaves a one-texel edge column and row (37 = 6*6 + 1, 21 = 5*4 + 1).
// This exercises partial blocks on decode, for both linear and sRGB.
TEST_F(CodecEntry, DecompressionGivesThePixelsTheLibraryItselfDecodes) {
  ASSERT_EQ(save_png_file(*detailed_image(37, 21), folder_.name("big.png"), false), 4);
  for (const bool srgb : {false, true}) {
    const std::string compress = srgb ? "-cs" : "-cl", decompress = srgb ? "-ds" : "-dl";
    ASSERT_EQ(run_codec({compress, path("big.png"), path("big.astc"), "6x5", "-medium", "-silent"}).result, 0);
    const outcome out = run_codec({decompress, path("big.astc"), path("decoded.png"), "-silent"});
    ASSERT_EQ(out.result, 0) << out.output;

    bool is_hdr = true;
    std::uint32_t components = 0;
    const image_ptr decoded = load_image_by_extension(folder_.name("decoded.png"), 0, false, is_hdr, components);
    ASSERT_TRUE(decoded);
    // The reference decodes the same .astc file, using sRGB only for the sRGB pair.
    const std::vector<std::uint8_t> expected = decode_with_installed_library(folder_.path("big.astc"), srgb);
    // Only the leading expected.size() bytes of the first slice's buffer are compared with the
    // reference decode.
    const auto* stored = static_cast<const std::uint8_t*>(decoded->data[0][0]);
    EXPECT_EQ(std::vector<std::uint8_t>(stored, stored + expected.size()), expected) << compress;
  }
}

// The colour space stored in a KTX file is compared with the requested decode. A mismatch prints
// one warning line, yet the call still returns 0 and writes the image. "-dh" is treated as linear,
// like "-dl".
TEST_F(CodecEntry, KtxColourSpaceMismatchWarnsAndStillDecodes) {
  compress_to("srgb.ktx", "-cs");
  compress_to("linear.ktx", "-cl");
  const struct {
    std::string operation, input, warning;
  } cases[] = {
      {"-dl", "srgb.ktx", "WARNING: Input file is sRGB, but decompressing as linear\n"},
      {"-dh", "srgb.ktx", "WARNING: Input file is sRGB, but decompressing as linear\n"},
      {"-ds", "linear.ktx", "WARNING: Input file is linear, but decompressing as sRGB\n"},
      {"-ds", "srgb.ktx", ""},
      {"-dl", "linear.ktx", ""},
  };
  for (const auto& c : cases) {
    // The old output is removed first, so the exists check proves that this call wrote the file.
    std::filesystem::remove(folder_.path("out.png"));
    const outcome out = run_codec({c.operation, path(c.input), path("out.png"), "-silent"});
    EXPECT_EQ(out.result, 0) << out.output;
    EXPECT_EQ(out.output, c.warning) << c.operation << " " << c.input;
    EXPECT_TRUE(std::filesystem::exists(folder_.path("out.png")));
  }
}

// A name with no extension is written as KTX version 1. Bytes 1 to 6 of its 12-byte identifier
// read "KTX 11". The glType word sits at offset 16, after the identifier and the endianness word.
// The byte decodes use the unsigned byte type, and both half-float decodes use the half float
// type.
TEST_F(CodecEntry, OutputNameWithoutExtensionIsStoredAsKtxUnderThatName) {
  compress_to("in.astc");
  constexpr std::uint32_t gl_unsigned_byte = 0x1401, gl_half_float = 0x140B;
  const struct {
    std::string operation;
    std::uint32_t gl_type;
  } cases[] = {{"-dl", gl_unsigned_byte}, {"-ds", gl_unsigned_byte}, {"-dh", gl_half_float}, {"-dH", gl_half_float}};
  for (const auto& c : cases) {
    const outcome out = run_codec({c.operation, path("in.astc"), path("decoded"), "-silent"});
    ASSERT_EQ(out.result, 0) << out.output;
    const std::vector<std::uint8_t> bytes = read_bytes(folder_.path("decoded"));
    ASSERT_GE(bytes.size(), 20u);
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 7), "KTX 11");
    EXPECT_EQ(get_u32(bytes, 16), c.gl_type) << c.operation;
  }
}

// The codec's reference behaviour ends the whole process here; a library must not take its host
// down over a file name, so the command fails with the same line instead.
TEST_F(CodecEntry, UnknownOutputExtensionFailsTheCommandAndTheCallerLivesOn) {
  compress_to("in.astc");
  std::filesystem::create_directory(folder_.path("dir.old"));
  const struct {
    std::string output, extension;
  } cases[] = {{"out.jpg", ".jpg"}, {"out.Png", ".Png"}, {"dir.old/out", ".old/out"}};
  for (const auto& c : cases) {
    const outcome out = run_codec({"-dl", path("in.astc"), path(c.output)});
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(out.output, "ERROR: Unknown file extension for output file: " + c.extension + "\n");
    EXPECT_FALSE(std::filesystem::exists(folder_.path(c.output)));
  }
  // A test compresses first and then fails before decoding.
  const outcome test = run_codec({"-tl", path("in.png"), path("out.jpg"), "4x4", "-fast"});
  EXPECT_EQ(test.result, 1);
  EXPECT_TRUE(contains(test.output, "Source image\n")) << test.output;
  EXPECT_FALSE(contains(test.output, "Error metrics\n")) << test.output;
  EXPECT_TRUE(contains(test.output, "ERROR: Unknown file extension for output file: .jpg\n")) << test.output;
}

// Opening /dev/full succeeds, but every write to it fails for lack of space. The command must
// therefore notice a failure after the file was opened and return 1.
TEST_F(CodecEntry, DecodingOntoAFullDiskFailsTheCommand) {
  compress_to("in.astc");
  std::filesystem::create_symlink("/dev/full", folder_.path("full.png"));
  const outcome out = run_codec({"-dl", path("in.astc"), path("full.png"), "-silent"});
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.output, "ERROR: Failed to write output image " + path("full.png") + "\n");
}

// In test mode the output is a decoded image, and an upper-case ".KTX" is accepted. The same name
// is refused as compressed output for "-cl".
TEST_F(CodecEntry, TestToUpperCaseKtxStoresTheDecodedImage) {
  const outcome out = run_codec({"-tl", path("in.png"), path("out.KTX"), "4x4", "-fast", "-silent"});
  EXPECT_EQ(out.result, 0) << out.output;
  const std::vector<std::uint8_t> bytes = read_bytes(folder_.path("out.KTX"));
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 7), "KTX 11");
}

// Checks the order of the reports without -silent: compressor settings first, then source image,
// error metrics and coding time. -silent still keeps a test's metrics and timing, and makes plain
// compression and decompression print nothing.
TEST_F(CodecEntry, ReportsComeInOrderAndSilentKeepsOnlyWhatATestMustPrint) {
  const std::string source_report = "Source image\n============\n\n    Source:                     " + path("in.png") +
                                    "\n    Color profile:              LDR\n"
                                    "    Dimensions:                 2D, 17x9\n"
                                    "    Channels:                   4\n\n";
  const outcome test = run_codec({"-tl", path("in.png"), path("out.png"), "4x4", "-fast"});
  ASSERT_EQ(test.result, 0) << test.output;
  EXPECT_EQ(test.output.rfind("Compressor settings\n", 0), 0u);
  // find returns npos for a missing report. The comparisons below fail then, because npos is
  // larger than any real position.
  const std::size_t source = test.output.find(source_report), metrics = test.output.find("Error metrics\n"),
                    timing = test.output.find("Coding time\n===========\n\n    Total time:                ");
  EXPECT_LT(source, metrics);
  EXPECT_LT(metrics, timing);
  EXPECT_NE(timing, std::string::npos) << test.output;
  // The timing report must show a total followed by a coding time, both in seconds.
  EXPECT_TRUE(contains(test.output.substr(timing), " s\n    Coding time:               ")) << test.output;

  const outcome silent_test = run_codec({"-tl", path("in.png"), path("out.png"), "4x4", "-fast", "-silent"});
  EXPECT_EQ(silent_test.output.rfind("Error metrics\n", 0), 0u) << silent_test.output;
  EXPECT_TRUE(contains(silent_test.output, "Coding time\n"));
  EXPECT_FALSE(contains(silent_test.output, "Source image\n"));

  const outcome compress = run_codec({"-cl", path("in.png"), path("out.astc"), "4x4", "-fast"});
  EXPECT_TRUE(contains(compress.output, "Compressor settings\n") && contains(compress.output, source_report) &&
              contains(compress.output, "Coding time\n") && !contains(compress.output, "Error metrics\n"))
      << compress.output;
  const outcome decompress = run_codec({"-dl", path("out.astc"), path("out.png")});
  // Decompression has no settings or source report, so its output starts with the timing.
  EXPECT_EQ(decompress.output.rfind("Coding time\n", 0), 0u) << decompress.output;

  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"-cl", path("in.png"), path("out.astc"), "4x4", "-fast", "-silent"},
        std::vector<std::string>{"-dl", path("out.astc"), path("out.png"), "-silent"}}) {
    const outcome out = run_codec(words);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.output, "") << words[0];
  }
}

// One colour on a 12 x 12 image with 6x6 blocks encodes without error. The report shows 999 dB,
// rather than an infinite value, for every PSNR line.
TEST_F(CodecEntry, FlatImageTestsWithoutError) {
  ASSERT_EQ(save_png_file(*make_image(8, 12, 12, 1, 0, [](int, int, int) {
              return std::vector<std::uint16_t>{90, 160, 20, 255};
            }),
                          folder_.name("flat.png"), false),
            4);
  const outcome out = run_codec({"-tl", path("flat.png"), path("flat_out.png"), "6x6", "-fast", "-silent"});
  ASSERT_EQ(out.result, 0) << out.output;
  EXPECT_TRUE(contains(out.output,
                       "    PSNR (LDR-RGBA):            999.000000 dB\n"
                       "    Alpha-weighted PSNR:        999.000000 dB\n"
                       "    PSNR (LDR-RGB):             999.000000 dB\n"))
      << out.output;
}

TEST_F(CodecEntry, HdrTestReportsPeakMpsnrAndLogRmse) {
  // Green is 4.0 everywhere, the largest value in the picture. That is the peak the HDR PSNR line
  // must report. Red reaches at most 0.25 * 7 = 1.75.
  const image_ptr hdr = make_image(16, 8, 8, 1, 0, [](int x, int y, int) {
    return std::vector<std::uint16_t>{float_to_half(0.25f * x), float_to_half(4.0f), float_to_half(0.1f * y),
                                      float_to_half(1.0f)};
  });
  ASSERT_EQ(save_hdr_file(*hdr, folder_.name("in.hdr"), false), 4);
  const outcome out =
      run_codec({"-th", path("in.hdr"), path("out.exr"), "4x4", "-fast", "-mpsnr", "-2", "3", "-silent"});
  ASSERT_EQ(out.result, 0) << out.output;
  EXPECT_TRUE(contains(out.output, "    PSNR (LDR-RGB):             ")) << out.output;
  EXPECT_TRUE(contains(out.output, " dB (peak 4.000000)\n")) << out.output;
  EXPECT_TRUE(contains(out.output, " dB (fstops -2 to +3)\n")) << out.output;
  EXPECT_TRUE(contains(out.output, "    LogRMSE (RGB):              ")) << out.output;
  EXPECT_TRUE(std::filesystem::exists(folder_.path("out.exr")));
}

// The three slices stack_0.png to stack_2.png, each 5 x 4, are written for "-array 3" to load
// under the base name stack.png. Together they form one 5x4x3 volume that the 4x4x3 block covers
// in depth.
TEST_F(CodecEntry, ArrayOfSlicesCompressesAsOneVolume) {
  for (int slice = 0; slice < 3; ++slice) {
    ASSERT_EQ(save_png_file(*detailed_image(5, 4), folder_.name("stack_" + std::to_string(slice) + ".png"), false),
              4);
  }
  const outcome out = run_codec({"-tl", path("stack.png"), path("stack_out.ktx"), "4x4x3", "-fast", "-array", "3"});
  ASSERT_EQ(out.result, 0) << out.output;
  EXPECT_TRUE(contains(out.output, "    Dimensions:                 3D, 5x4x3\n")) << out.output;
}

// Texel values that the codec library cannot take ended the caller's process (an assertion inside
// the library, exit 134): infinities and NaN coded as LDR, here a Radiance texel beyond the half
// float range and an OpenEXR file that holds them, and a negative alpha under alpha weighting ("-a").
// The LDR profiles store +inf as 1.0 and the others as 0.0, as they clamp any value beyond their range.
TEST_F(CodecEntry, TexelsTheLibraryCannotTakeCompressAsTheProfileClampsThem) {
  constexpr std::uint16_t infinity = 0x7C00, nan = 0x7E00, minus_infinity = 0xFC00, one = 0x3C00, minus_one = 0xBC00;
  // The first 4x4 block holds `first` (a channel of -1 takes the gradient), the second the gradient.
  const auto save_exr = [&](const std::string& leaf, std::vector<int> first) {
    ASSERT_EQ(save_exr_file(*make_image(16, 8, 4, 1, 0,
                                        [&](int x, int y, int) {
                                          std::vector<std::uint16_t> texel(4);
                                          for (int c = 0; c < 4; ++c) {
                                            const bool own = x < 4 && first[c] >= 0;
                                            texel[c] = own ? first[c] : float_to_half(0.1f * x + 0.05f * y + 0.2f * c);
                                          }
                                          return texel;
                                        }),
                            folder_.name(leaf), false),
              4);
  };
  // Per the constants' names, this block holds +inf red, NaN green, -inf blue and an alpha of 1.0.
  save_exr("non_finite.exr", {infinity, nan, minus_infinity, one});
  // This block keeps the gradient in colour and holds -1.0 in alpha.
  save_exr("negative_alpha.exr", {-1, -1, -1, minus_one});
  const std::string radiance = std::string(CODEC_FIXTURE_DIR) + "/compress/texel_beyond_half_range.hdr";
  // any marks a channel whose decoded value is not checked.
  constexpr int any = -1;
  const struct {
    std::vector<std::string> words;
    std::size_t width;
    int x, y;  // a texel of the decoded picture, and what it must be
    std::vector<int> texel;
  } cases[] = {
      {{"-cl", radiance, path("hdr_linear.astc"), "4x4", "-fast"}, 3, 2, 1, {255, 255, 255, 255}},
      {{"-cl", radiance, path("hdr_linear.astc"), "4x4", "-fast"}, 3, 0, 0, {128, 128, 128, 255}},
      {{"-cs", radiance, path("hdr_srgb.astc"), "4x4", "-medium"}, 3, 2, 1, {255, 255, 255, 255}},
      {{"-cl", path("non_finite.exr"), path("non_finite.astc"), "4x4", "-fast"}, 8, 1, 2, {255, 0, 0, 255}},
      {{"-cl", path("negative_alpha.exr"), path("negative_alpha.astc"), "4x4", "-fast", "-a", "0"}, 8, 3, 3,
       {any, any, any, 0}},
  };
  for (const auto& c : cases) {
    // Labels each case's failures with its operation and input.
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    std::vector<std::string> words = c.words;
    words.push_back("-silent");
    // Each case runs in a separate runner process, so an abort inside the library fails only this
    // case.
    const runner_outcome out = run_runner(words);
    EXPECT_TRUE(exited_with(out, 0)) << out.status << "\n" << out.output;
    // No file is decoded when the runner failed, since its output may be missing or partial.
    if (!exited_with(out, 0)) continue;
    // Only "-cs" output is decoded as sRGB. The two "-cl" cases decode as linear.
    const std::vector<std::uint8_t> decoded = decode_with_installed_library(c.words[2], c.words[0] == "-cs");
    // Byte offset of the RGBA texel in the decoded picture. For the non-finite case, (x 1, y 2)
    // with width 8 gives 4 * 17 = 68.
    const std::size_t at = 4 * (c.y * c.width + c.x);
    ASSERT_GE(decoded.size(), at + 4);
    for (int channel = 0; channel < 4; ++channel) {
      if (c.texel[channel] != any) {
        // For the non-finite block, red is 255 for +inf while NaN green and -inf blue come out as
        // 0. The negative alpha comes out as 0.
        EXPECT_EQ(decoded[at + channel], c.texel[channel]) << "channel " << channel;
      }
    }
  }
  // A test compares with the picture as loaded, so its metrics show what the stored values lost.
  for (const std::string operation : {"-tl", "-ts"}) {
    // Both LDR test modes must finish and print metrics for the Radiance input.
    const runner_outcome out = run_runner({operation, radiance, path("test.png"), "4x4", "-fast", "-silent"});
    EXPECT_TRUE(exited_with(out, 0)) << operation << " " << out.status << "\n" << out.output;
    EXPECT_TRUE(contains(out.output, "Error metrics\n")) << out.output;
  }
}

// directory_iterator skips "." and "..". While counting /proc/self/fd, the iterator's own
// descriptor is included, but equally in every count, so counts taken before and after can be
// compared.
std::size_t entries_in(const char* folder) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++count;
  }
  return count;
}

// Run under LeakSanitizer in the sanitizer build, which fails the test process for any leak.
TEST_F(CodecEntry, AThousandCallsLeaveNoFileOrThreadBehind) {
  compress_to("in.astc");
  // Ten commands, each run 100 times. Six of them return 1: the .jpg output, the missing input,
  // the 7x7 block, "-j -1", the PNG given as compressed input and the missing folder. The other
  // four return 0.
  const std::vector<std::vector<std::string>> commands = {
      {"-cl", path("in.png"), path("out.astc"), "4x4", "-fast", "-j", "3", "-silent"},
      {"-tl", path("in.png"), path("out.tga"), "8x8", "-fast", "-j", "1", "-silent"},
      {"-dl", path("in.astc"), path("out.png"), "-silent"},
      {"-dl", path("in.astc"), path("out.jpg")},
      {"-cl", path("missing.png"), path("out.astc"), "4x4", "-fast"},
      {"-cl", path("in.png"), path("out.astc"), "7x7", "-fast"},
      {"-cl", path("in.png"), path("out.astc"), "4x4", "-fast", "-j", "-1", "-silent"},
      {"-dl", path("in.png"), path("out.png")},
      {"-tl", path("in.png"), path("no_folder/out.png"), "4x4", "-fast", "-j", "2", "-silent"},
      {"-version"},
  };
  // Taken after the first call, so descriptors and threads created once per process are already
  // counted.
  const std::size_t files_before = entries_in("/proc/self/fd");
  const std::size_t threads_before = entries_in("/proc/self/task");
  int failures = 0;
  // Adding up the results works only because each failure returns exactly 1. With six failing
  // commands that gives 6 * 100 = 600.
  for (int call = 0; call < 1000; ++call) failures += run_codec(commands[call % commands.size()]).result;
  EXPECT_EQ(failures, 600);
  // Open descriptors and live threads must match the counts before the loop. Workers must be
  // joined even after a failed call.
  EXPECT_EQ(entries_in("/proc/self/fd"), files_before);
  EXPECT_EQ(entries_in("/proc/self/task"), threads_before);
}

// The command-line runner loads the library at run time and exits with the entry's result.
TEST(CodecRunner, ExitsWithTheEntrysResult) {
  // The runner prints the entry's output unchanged. Its exit code is the entry's result: 0 for
  // -version and for no words, 1 for a refused operation.
  const struct {
    std::vector<std::string> words;
    int exit_code;
    std::string first_line;
  } cases[] = {
      {{"-version"}, 0, "ASTC codec v2.0.alpha, 64-bit sse2"},
      {{}, 0, "ASTC codec v2.0.alpha, 64-bit sse2"},
      {{"-CL", "in.png", "out.astc"}, 1, "ERROR: Unrecognized operation '-CL'"},
  };
  for (const auto& c : cases) {
    const runner_outcome out = run_runner(c.words);
    // Only the first line is compared, here the banner or the error line.
    EXPECT_EQ(out.output.substr(0, out.output.find('\n') + 1), c.first_line + "\n");
    EXPECT_TRUE(exited_with(out, c.exit_code)) << out.status;
  }
}

// Past 2^29 half-float texels the codec library's index arithmetic wrapped: a segmentation fault on
// its worker threads, or blocks made of texels from elsewhere. 32768 x 16385 texels of one constant
// half channel, a small ZIP OpenEXR file, take 4 GiB as the picture; every block is that constant.
TEST_F(CodecEntry, HalfFloatPicturePast2To29TexelsCompressesEveryBlock) {
  // 32768 * 16385 = 536,903,680 texels, one row of 32768 beyond 2^29 = 536,870,912. At four half
  // channels of two bytes each, that is about 4 GiB.
  constexpr std::uint32_t width = 32768, height = 16385;
  // A 5 GiB requirement leaves headroom above the 4 GiB picture for the rest of the call.
  if (!fits_in_memory(std::uint64_t{5} << 30)) GTEST_SKIP() << "the picture takes 4 GiB, more than is free here";
  write_flat_exr(path("big.exr"), width, height);
  // "-cH" is passed with four workers, so several threads work through the large picture.
  const runner_outcome out =
      run_runner({"-cH", path("big.exr"), path("big.astc"), "12x12", "-fast", "-silent", "-j", "4"});
  // Other work on the machine may have taken the memory since; a refused load is not this fault.
  if (exited_with(out, 1) && contains(out.output, "ERROR: Failed to load uncompressed image file\n")) {
    GTEST_SKIP() << "the 4 GiB picture was refused for memory: " << out.output;
  }
  ASSERT_TRUE(exited_with(out, 0)) << out.status << "\n" << out.output;
  const std::vector<std::uint8_t> data = read_bytes(folder_.path("big.astc"));
  // ceil(32768/12) = 2731 by ceil(16385/12) = 1366 gives 3,730,546 blocks. The file must hold 16 +
  // 16 * 3,730,546 = 59,688,752 bytes.
  const std::size_t blocks = std::size_t{(width + 11) / 12} * ((height + 11) / 12);
  ASSERT_EQ(data.size(), 16 + 16 * blocks);
  const auto first_block = data.begin() + 16;
  std::size_t unlike = 0;
  // Counts the 16-byte blocks that differ from the first. Any block built from wrong texels would
  // differ from the constant.
  for (auto block = first_block; block != data.end(); block += 16) unlike += !std::equal(block, block + 16, first_block);
  EXPECT_EQ(unlike, 0u);
  write_flat_exr(path("small.exr"), 12, 12);
  // A single 12x12 block of the same constant, compressed the same way, gives the reference block
  // encoding.
  ASSERT_TRUE(exited_with(run_runner({"-cH", path("small.exr"), path("small.astc"), "12x12", "-fast", "-silent"}), 0));
  const std::vector<std::uint8_t> small = read_bytes(folder_.path("small.astc"));
  // Compares the small file's only block with the big file's first block. This shows the blocks
  // are the constant itself, and not merely alike.
  EXPECT_TRUE(std::equal(small.begin() + 16, small.end(), first_block)) << "not the picture's constant";
}

// Option values the library stopped at an assertion (abort, 134) or searched with for hours are
// brought into its range; all channel weights zero stays the library's clean refusal.
TEST_F(CodecEntry, OptionValuesTheLibraryCannotTakeAreBroughtIntoItsRange) {
  // Each channel at either end of the half-float range, where a weight of 1e12 was already too much.
  std::uint32_t state = 7;
  ASSERT_EQ(save_exr_file(*make_image(16, 16, 16, 1, 0,
                                      [&](int, int, int) {
                                        std::vector<std::uint16_t> texel(4);
                                        for (std::uint16_t& value : texel) {
                                          // A linear congruential generator with a fixed seed, so
                                          // the picture is the same on every run. One bit of each
                                          // state picks either end of the range for that channel.
                                          state = state * 1664525u + 1013904223u;
                                          value = (state >> 24) & 1 ? 0x7BFF : 0x0000;
                                        }
                                        return texel;
                                      }),
                          folder_.name("extreme.exr"), false),
            4);
  const struct {
    std::vector<std::string> words;
    int exit_code;
    std::string output;
  } cases[] = {
      {{"-cl", path("in.png"), path("out.astc"), "4x4", "-fast", "-cw", "1e30", "1", "1", "1"}, 0, ""},
      {{"-cl", path("in.png"), path("out.astc"), "4x4", "-fast", "-cw", "inf", "1", "1", "1"}, 0, ""},
      {{"-cH", path("extreme.exr"), path("out.astc"), "4x4", "-medium", "-cw", "1e12", "1e12", "1e12", "1e12"}, 0, ""},
      {{"-ch", path("in.png"), path("out.astc"), "4x4", "-fast", "-refinementlimit", "-1"}, 0, ""},
      {{"-cH", path("in.png"), path("out.astc"), "4x4", "-fast", "-refinementlimit", "-1"}, 0, ""},
      {{"-cl", path("in.png"), path("out.astc"), "4x4", "-fast", "-cw", "0", "0", "0", "0"}, 1,
       "ERROR: Codec context alloc failed: ASTCENC_ERR_BAD_PARAM\n"},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const std::string& word : c.words) trace += word + " ";
    SCOPED_TRACE(trace);
    std::vector<std::string> words = c.words;
    words.push_back("-silent");
    const runner_outcome out = run_runner(words);
    EXPECT_TRUE(exited_with(out, c.exit_code)) << out.status << "\n" << out.output;
    // The output must match exactly: empty for the accepted values, the single BAD_PARAM line for
    // all-zero weights.
    EXPECT_EQ(out.output, c.output);
  }
}

// /proc/self/status lists fields such as "VmPeak:" followed by a size in kB. The value is returned
// in bytes, so "VmPeak: 2048 kB" gives 2,097,152. It returns 0 if the field is absent.
std::uint64_t status_bytes(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string word; status >> word;) {
    if (word == field) {
      std::uint64_t kib = 0;
      status >> kib;
      return kib * 1024;
    }
  }
  return 0;
}

// What a call in a child process did whose address space could grow by `headroom` bytes (no limit
// for 0): its exit code or 128 + the signal that ended it, what it printed, and how far its address
// space grew.
struct limited_call {
  // result follows the shell convention, so a call ended by SIGABRT (6) reads as 134.
  int result = -1;
  std::string output;
  // Stays 0 if the child ended before writing its growth file.
  std::uint64_t growth = 0;
};

limited_call call_with_address_space(const std::vector<std::string>& words, std::uint64_t headroom,
                                     const temp_folder& folder) {
  // The child reports through these two files, since it shares no memory with the parent after the
  // fork.
  const std::string printed_file = folder.path("printed.txt").string(), growth_file = folder.path("growth.txt").string();
  std::fflush(nullptr);  // or the child prints what the parent has not yet
  const pid_t child = fork();
  // The child branch never returns. Every path ends in _Exit, which skips static destructors and
  // the test framework's exit handlers.
  if (child == 0) {
    if (std::freopen(printed_file.c_str(), "w", stdout) == nullptr) std::_Exit(100);
    const std::uint64_t before = status_bytes("VmSize:");
    // Only the soft limit is set, relative to the child's current size, so headroom is counted
    // from what the process already maps. The hard limit stays infinite.
    const rlimit limit{before + headroom, RLIM_INFINITY};
    // Exit codes 100 and 101 mark failures to set up the child, apart from the entry's results of
    // 0 and 1.
    if (headroom != 0 && setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(101);
    std::vector<std::string> storage{"astccodec"};
    storage.insert(storage.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& word : storage) argv.push_back(word.data());
    const int result = ASTCCodec(static_cast<int>(argv.size()), argv.data());
    // _Exit does not flush stdio buffers, so stdout is flushed here or the printed file could be
    // empty.
    std::fflush(stdout);
    // VmPeak covers the whole child, so growth is the peak size reached during the call, beyond
    // the starting size.
    std::ofstream(growth_file) << status_bytes("VmPeak:") - before;
    std::_Exit(result);
  }
  int status = 0;
  waitpid(child, &status, 0);
  limited_call call;
  // A child ended by a signal yields 128 plus the signal number. That value fails the 0-or-1 check
  // in the test.
  call.result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const std::vector<std::uint8_t> printed = read_bytes(printed_file);
  call.output.assign(printed.begin(), printed.end());
  std::ifstream(growth_file) >> call.growth;
  return call;
}

// An allocation that fails on a worker thread, inside the codec library or the front end, ended the
// process ("terminate called after throwing an instance of 'std::bad_alloc'", abort); on the calling
// thread it was a clean failure. Under every address-space limit from none to more than the call's
// peak, a call on two workers now succeeds or fails with its "ERROR: " line.
TEST_F(CodecEntry, AllocationFailingOnAnyThreadFailsTheCallCleanly) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  // A limit on address space would then stop allocations that do not depend on what the call
  // needs.
  GTEST_SKIP() << "AddressSanitizer serves allocations from address space it reserved at start";
#endif
#endif
  // A smooth picture compresses fast; its copy for the library (it has a border) takes 16 MiB.
  ASSERT_EQ(save_png_file(*make_image(8, 2048, 2048, 1, 0,
                                      [](int x, int y, int) {
                                        return std::vector<std::uint16_t>{static_cast<std::uint16_t>(x / 8),
                                                                          static_cast<std::uint16_t>(y / 8), 128,
                                                                          static_cast<std::uint16_t>((x + y) / 16)};
                                      }),
                          folder_.name("alpha.png"), false),
            4);
  // "-a 1" with "-j 2" makes the workers allocate, so the limit can hit on a worker thread as well
  // as on the calling thread.
  const std::vector<std::string> words = {"-cl", path("alpha.png"), path("out.astc"), "12x12", "-fast",
                                          "-a",  "1",                "-j",              "2",     "-silent"};
  // headroom 0 means no limit. This run measures the call's peak growth, which sets the range of
  // limits to try.
  const limited_call unlimited = call_with_address_space(words, 0, folder_);
  ASSERT_EQ(unlimited.result, 0) << unlimited.output;

  int failures = 0, compress_failures = 0;
  // 4 MiB steps up to the peak growth plus 32 MiB. For a growth of 100 MiB, that tries 4, 8, …,
  // 128 MiB, or 32 limits, the last few above the peak.
  constexpr std::uint64_t step = 4 << 20;
  for (std::uint64_t headroom = step; headroom < unlimited.growth + 8 * step; headroom += step) {
    SCOPED_TRACE(headroom);
    const limited_call call = call_with_address_space(words, headroom, folder_);
    // Any other value means the child died from a signal or failed its own setup. Either breaks
    // the rule that a call succeeds or fails with an "ERROR: " line.
    ASSERT_TRUE(call.result == 0 || call.result == 1) << call.result << "\n" << call.output;
    if (call.result == 1) {
      ++failures;
      EXPECT_EQ(call.output.rfind("ERROR: ", 0), 0u) << call.output;
      // Counts failures that fell inside compression, as opposed to loading or context allocation.
      compress_failures += call.output.find("ERROR: Codec compress failed: ASTCENC_ERR_OUT_OF_MEM\n") != std::string::npos;
    }
  }
  EXPECT_GT(failures, 0);
  // Proves that at least one limit fell inside the threaded compression, the part these failures
  // are about.
  EXPECT_GT(compress_failures, 0) << "no limit fell inside compression";
}

}  // namespace
