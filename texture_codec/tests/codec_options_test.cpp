// Operation table, block size and preset, options and the "Compressor settings" report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_astc_file.h"
#include "codec_operations.h"
#include "codec_options.h"
#include "portability_system.h"

namespace {

using namespace texture_codec;

// Gathers what one parse run yields: the return code, everything both parsers printed, and the
// config and options they filled. Tests read all four fields from a single run.
struct parse_outcome {
  int result = -1;  // 0 or 1 from the parser that ran last
  // Captured standard output. It holds an error line when a parser fails and the "Compressor
  // settings" report when a compression parses without -silent.
  std::string output;
  // Value-initialised so that fields no option touches start at zero. The block-and-preset parser
  // fills it first, and the codec-options parser adds to it.
  astcenc_config config{};
  command_options options;
};

// Runs both parsers the way the driver does, on "astcenc" followed by `words`.
parse_outcome parse(const std::vector<std::string>& words, const compressed_image& source = compressed_image{}) {
  // argv[0] is the program name, so the operation key sits at argv[1]. The pointers refer to
  // `words`, which outlives the parsers because it is the caller's argument.
  std::vector<const char*> argv{"astcenc"};
  for (const std::string& word : words) argv.push_back(word.c_str());
  const int argc = static_cast<int>(argv.size());
  // The first word picks the operation and its profile, the same lookup that OperationTable
  // checks.
  const operation_entry* entry = find_operation(argv[1]);
  EXPECT_NE(entry, nullptr);
  parse_outcome outcome;
  // Capture starts before either parser runs, so that error lines and the settings report both
  // land in `output`.
  testing::internal::CaptureStdout();
  outcome.result = parse_block_and_preset(argc, argv.data(), entry->profile, entry->operation, source, outcome.config);
  // The options parser runs only after the block and preset parse succeeds. A block or preset
  // error therefore prints its one line and nothing more, which ParseFailure relies on.
  if (outcome.result == 0) {
    outcome.result = parse_codec_options(argc, argv.data(), entry->operation, outcome.options, outcome.config);
  }
  // Capture ends inside `parse`, so later test output is not mixed into this outcome.
  outcome.output = testing::internal::GetCapturedStdout();
  return outcome;
}

// The report's line for a label, or "" when the report has no such line.
std::string report_line(const std::string& report, const std::string& label) {
  // Report labels are indented four spaces and followed by a colon. Matching that whole prefix
  // keeps "RGB alpha scale weight" from matching inside "Radius RGB alpha scale".
  const std::size_t at = report.find("    " + label + ":");
  if (at == std::string::npos) return "";
  // The slice stops before the newline. If no newline follows, find gives npos, the length wraps
  // to a huge value, and substr clamps it to the end of the string.
  return report.substr(at, report.find('\n', at) - at);
}

// Builds a zero-initialised compressed_image with only its block dimensions set. A decompression
// takes its block size from this instead of from the command line.
compressed_image astc_source(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  compressed_image source{};
  source.block_x = x;
  source.block_y = y;
  source.block_z = z;
  return source;
}

// Checks that the 16 keys are in table order and that each maps to its operation and profile. It
// also checks that lookup is exact and case-sensitive.
TEST(OperationTable, MapsKeysExactlyAndWithCase) {
  ASSERT_EQ(operation_table.size(), 16u);
  const struct {
    const char* key;
    std::uint32_t operation;
    astcenc_profile profile;
  } rows[] = {
      {"-cl", 22, ASTCENC_PRF_LDR},       {"-dl", 41, ASTCENC_PRF_LDR},      {"-tl", 124, ASTCENC_PRF_LDR},
      {"-cs", 22, ASTCENC_PRF_LDR_SRGB},  {"-ds", 41, ASTCENC_PRF_LDR_SRGB}, {"-ts", 124, ASTCENC_PRF_LDR_SRGB},
      {"-ch", 22, ASTCENC_PRF_HDR},       {"-dh", 41, ASTCENC_PRF_HDR},      {"-th", 124, ASTCENC_PRF_HDR},
      {"-cH", 22, ASTCENC_PRF_HDR_RGB_LDR_A}, {"-dH", 41, ASTCENC_PRF_HDR_RGB_LDR_A},
      {"-tH", 124, ASTCENC_PRF_HDR_RGB_LDR_A}, {"-h", 128, ASTCENC_PRF_HDR}, {"-help", 128, ASTCENC_PRF_HDR},
      {"-v", 256, ASTCENC_PRF_HDR},       {"-version", 256, ASTCENC_PRF_HDR},
  };
  // The bound 16 matches the size asserted above, so `rows[i]` and `operation_table[i]` stay in
  // range.
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_STREQ(operation_table[i].key, rows[i].key);
    const operation_entry* found = find_operation(rows[i].key);
    // Comparing addresses also proves each key is unique. If a key appeared twice, the lookup
    // would return the earlier row, and the later index would fail.
    ASSERT_EQ(found, &operation_table[i]);
    EXPECT_EQ(found->operation, rows[i].operation) << rows[i].key;
    EXPECT_EQ(found->profile, rows[i].profile) << rows[i].key;
  }
  // Upper case, a prefix, a trailing blank, an extended word and the empty string all find
  // nothing.
  for (const char* unknown : {"-CL", "-CH", "-c", "-cl ", "-helpme", ""}) EXPECT_EQ(find_operation(unknown), nullptr) << unknown;
}

// One command line that must fail, paired with the exact text it must print.
struct failure_case {
  const char* name;
  std::vector<std::string> words;
  std::string output;
  std::uint32_t source_block = 4;  // block width and height of a decompression's input
};

// Parameterised over `failure_case`; each value becomes one named test.
class ParseFailure : public testing::TestWithParam<failure_case> {};

// The output must equal the message exactly, so a failing parse prints no settings report and no
// other line.
TEST_P(ParseFailure, PrintsItsOneLineAndReturns1) {
  const std::uint32_t block = GetParam().source_block;
  // Every case passes a source, but only decompressions read it. The default 4 gives a valid 4x4
  // footprint, and the case that sets 7 makes the file's block size invalid.
  const parse_outcome outcome = parse(GetParam().words, astc_source(block, block, 1));
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.output, GetParam().output);
}

// A valid compression with no -silent, so parsing it prints the full settings report.
const std::vector<std::string> compress{"-cl", "in.png", "out.astc", "6x6", "-fast"};

// Extra options go after the preset, where the codec-options parser reads them. `block` lets the
// -array cases ask for a 3D footprint such as 4x4x4.
std::vector<std::string> compress_with(std::vector<std::string> options, const std::string& block = "6x6") {
  std::vector<std::string> words{"-cl", "in.png", "out.astc", block, "-fast"};
  words.insert(words.end(), options.begin(), options.end());
  return words;
}

// Each case's `name` becomes the test name. -mpsnr 4 3 fails while 3 3 passes
// (ArraySizeAndMpsnrBounds). -array 4 fails with a 2D block but is range-checked with 4x4x4.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseFailure,
    testing::Values(
        failure_case{"no_block_size", {"-cl", "in.png", "out.astc"}, "ERROR: Block size must be specified\n"},
        failure_case{"block_trailing_x", {"-cl", "a", "b", "6x6x", "-fast"}, "ERROR: Block size '6x6x' is invalid\n"},
        failure_case{"block_four_parts", {"-cl", "a", "b", "6x6x6x", "-fast"}, "ERROR: Block size '6x6x6x' is invalid\n"},
        failure_case{"block_lone_number", {"-cl", "a", "b", "6", "-fast"}, "ERROR: Block size '6' is invalid\n"},
        failure_case{"block_trailing_blank", {"-cl", "a", "b", "6x6 ", "-fast"}, "ERROR: Block size '6x6 ' is invalid\n"},
        failure_case{"block_not_astc", {"-cl", "a", "b", "7x7", "-fast"}, "ERROR: Block size '7x7' is invalid\n"},
        failure_case{"no_preset", {"-cl", "a", "b", "6x6"}, "ERROR: Search preset must be specified\n"},
        failure_case{"preset_case", {"-cl", "a", "b", "6x6", "-Fast"}, "ERROR: Search preset '-Fast' is invalid\n"},
        failure_case{"decompress_bad_block_from_file", {"-dl", "in.astc", "out.png"}, "ERROR: Block size '7x7' is invalid\n", 7},
        failure_case{"normal_with_mask", compress_with({"-normal", "-mask"}),
                     "ERROR: Init config failed with ASTCENC_ERR_BAD_FLAGS\n"},
        failure_case{"a_last_word", compress_with({"-a"}), "ERROR: -a switch with no argument\n"},
        failure_case{"unknown_option", compress_with({"-silent", "-foo"}), "ERROR: Argument '-foo' not recognized\n"},
        failure_case{"esw_three", compress_with({"-esw", "rgb"}), "ERROR: -esw pattern does not contain 4 characters\n"},
        failure_case{"esw_z", compress_with({"-esw", "rgbz"}), "ERROR: -esw channel 'z' is not valid\n"},
        failure_case{"dsw_five", compress_with({"-dsw", "rgbaa"}), "ERROR: -dsw switch does not contain 4 characters\n"},
        failure_case{"dsw_upper", compress_with({"-dsw", "Rgba"}), "ERROR: ERROR: -dsw channel 'R' is not valid\n"},
        failure_case{"mpsnr_reversed", compress_with({"-mpsnr", "4", "3"}),
                     "ERROR: -mpsnr switch <low> is greater than the <high>\n"},
        failure_case{"mpsnr_one_argument", compress_with({"-mpsnr", "1"}), "ERROR: -mpsnr switch with less than 2 arguments\n"},
        failure_case{"array_on_2d_blocks", compress_with({"-array", "4"}),
                     "ERROR: -array with 3D input data for a 2D output format\n"},
        failure_case{"array_zero", compress_with({"-array", "0"}, "4x4x4"), "ERROR: -array size '0' is invalid\n"},
        failure_case{"array_no_digits", compress_with({"-array", "x"}, "4x4x4"), "ERROR: -array size 'x' is invalid\n"},
        failure_case{"array_on_decompress", {"-dl", "in.astc", "out.png", "-array", "2"},
                     "ERROR: -array switch is only valid for compression\n"}),
    [](const testing::TestParamInfo<failure_case>& info) { return std::string(info.param.name); });

// Each option is the final word, so it reaches the parser with no arguments. The message states
// the count it needs: 6 for -v, 4 for -va and -cw, 2 for -mpsnr, and one for the rest.
TEST(ParseCodecOptions, EveryOptionNamesItsMissingArguments) {
  const struct {
    const char* option;
    const char* message;
  } cases[] = {
      {"-v", "ERROR: -v switch with less than 6 arguments\n"},
      {"-va", "ERROR: -va switch with less than 4 arguments\n"},
      {"-cw", "ERROR: -cw switch with less than 4 arguments\n"},
      {"-a", "ERROR: -a switch with no argument\n"},
      {"-b", "ERROR: -b switch with no argument\n"},
      {"-esw", "ERROR: -esw switch with no argument\n"},
      {"-dsw", "ERROR: -dsw switch with no argument\n"},
      {"-blockmodelimit", "ERROR: -blockmodelimit switch with no argument\n"},
      {"-partitionlimit", "ERROR: -partitionlimit switch with no argument\n"},
      {"-dblimit", "ERROR: -dblimit switch with no argument\n"},
      {"-partitionearlylimit", "ERROR: -partitionearlylimit switch with no argument\n"},
      {"-planecorlimit", "ERROR: -planecorlimit switch with no argument\n"},
      {"-refinementlimit", "ERROR: -refinementlimit switch with no argument\n"},
      {"-j", "ERROR: -j switch with no argument\n"},
      {"-mpsnr", "ERROR: -mpsnr switch with less than 2 arguments\n"},
      {"-array", "ERROR: -array switch with no argument\n"},
  };
  for (const auto& c : cases) {
    const parse_outcome outcome = parse(compress_with({c.option}));
    EXPECT_EQ(outcome.result, 1) << c.option;
    EXPECT_EQ(outcome.output, c.message) << c.option;
  }
}

// A 2D size gets a block_z of 1, a 3D size keeps all three dimensions, and the word after the size
// sets the preset.
TEST(ParseBlockAndPreset, ReadsTwoAndThreeDimensionalBlockSizes) {
  const parse_outcome two = parse(compress_with({"-silent"}));
  EXPECT_EQ(two.result, 0);
  EXPECT_EQ(std::vector<std::uint32_t>({two.config.block_x, two.config.block_y, two.config.block_z}),
            std::vector<std::uint32_t>({6, 6, 1}));
  const parse_outcome three = parse(compress_with({"-silent"}, "6x6x6"));
  EXPECT_EQ(std::vector<std::uint32_t>({three.config.block_x, three.config.block_y, three.config.block_z}),
            std::vector<std::uint32_t>({6, 6, 6}));
  EXPECT_EQ(parse({"-cl", "a", "b", "4x4", "-exhaustive", "-silent"}).config.preset, ASTCENC_PRE_EXHAUSTIVE);
}

// A decompression line has no block size or preset word, so options begin right after the output
// path. The block comes from the source and the profile comes from "-dh".
TEST(ParseBlockAndPreset, DecompressionTakesTheBlockSizeFromItsInputAndOptionsFromArgument4) {
  const parse_outcome outcome = parse({"-dh", "in.astc", "out.exr", "-yflip", "-j", "2"}, astc_source(8, 5, 1));
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.output, "") << "a decompression prints no report";
  EXPECT_EQ(outcome.config.block_x, 8u);
  EXPECT_EQ(outcome.config.block_y, 5u);
  EXPECT_EQ(outcome.config.profile, ASTCENC_PRF_HDR);
  // With no preset word on the line, the preset is ASTCENC_PRE_FAST.
  EXPECT_EQ(outcome.config.preset, ASTCENC_PRE_FAST);
  EXPECT_TRUE(outcome.options.y_flip);
  EXPECT_EQ(outcome.options.thread_count, 2u);
}

// The block-and-preset parser scans every word for flag options, regardless of position. The
// codec-options parser then consumes words as arguments.
TEST(ParseBlockAndPreset, PrescanSetsFlagsEvenForWordsThatAreArgumentsOfOtherOptions) {
  const parse_outcome outcome = parse(compress_with({"-j", "-mask", "-a", "-normal", "-perceptual"}));
  EXPECT_EQ(outcome.result, 0) << outcome.output;
  EXPECT_EQ(outcome.config.flags, ASTCENC_FLG_MAP_MASK | ASTCENC_FLG_USE_ALPHA_WEIGHT | ASTCENC_FLG_USE_PERCEPTUAL)
      << "the word after -a is skipped";
  // atoi("-mask") gives 0, and a thread count of 0 becomes the logical processor count, as -j 0
  // does in DefaultsAndLaterOptionsWin.
  EXPECT_EQ(outcome.options.thread_count, portability::logical_processor_count()) << "-j took -mask as its number";
  EXPECT_EQ(outcome.config.a_scale_radius, 0u) << "atoi(\"-normal\")";
}

// -v takes, in order, a radius, power, base, mean, stdev and mixing value. Each swizzle letter is
// stored in its own lane in the order written.
TEST(ParseCodecOptions, StoresEveryOptionValue) {
  const parse_outcome outcome = parse(compress_with(
      {"-silent", "-v", "2", "1", "1", "0", "25", "0.1", "-va", "0.5", "2", "3", "4", "-cw", "1", "6", "1", "1", "-b",
       "1.8", "-blockmodelimit", "60", "-partitionlimit", "10", "-dblimit", "60", "-partitionearlylimit", "1.5",
       "-planecorlimit", "0.8", "-refinementlimit", "3", "-yflip", "-mpsnr", "-5", "-5", "-esw", "bgr1", "-dsw", "raz1"}));
  // ASSERT stops here on failure, so the field checks never read a config the parser abandoned.
  ASSERT_EQ(outcome.result, 0) << outcome.output;
  const astcenc_config& c = outcome.config;
  EXPECT_EQ(c.v_rgba_radius, 2u);
  // Each float here is exactly representable or was parsed from the same decimal, so exact
  // equality holds.
  EXPECT_EQ(std::vector<float>({c.v_rgb_power, c.v_rgb_base, c.v_rgb_mean, c.v_rgb_stdev, c.v_rgba_mean_stdev_mix}),
            std::vector<float>({1, 1, 0, 25, 0.1f}));
  EXPECT_EQ(std::vector<float>({c.v_a_power, c.v_a_base, c.v_a_mean, c.v_a_stdev}), std::vector<float>({0.5f, 2, 3, 4}));
  EXPECT_EQ(std::vector<float>({c.cw_r_weight, c.cw_g_weight, c.cw_b_weight, c.cw_a_weight}),
            std::vector<float>({1, 6, 1, 1}));
  EXPECT_EQ(c.b_deblock_weight, 1.8f);
  EXPECT_EQ(c.tune_block_mode_limit, 60u);
  EXPECT_EQ(c.tune_partition_limit, 10u);
  EXPECT_EQ(c.tune_db_limit, 60.0f);
  EXPECT_EQ(c.tune_partition_early_out_limit, 1.5f);
  EXPECT_EQ(c.tune_two_plane_early_out_limit, 0.8f);
  EXPECT_EQ(c.tune_refinement_limit, 3u);
  const command_options& o = outcome.options;
  EXPECT_TRUE(o.silent);
  EXPECT_TRUE(o.y_flip);
  EXPECT_EQ(o.low_fstop, -5);
  EXPECT_EQ(o.high_fstop, -5);
  // 'z' is accepted only by -dsw; the esw_z case shows -esw rejecting it.
  EXPECT_EQ(std::vector<std::uint32_t>({o.encode_swizzle.r, o.encode_swizzle.g, o.encode_swizzle.b, o.encode_swizzle.a}),
            std::vector<std::uint32_t>({2, 1, 0, 5}));
  EXPECT_EQ(std::vector<std::uint32_t>({o.decode_swizzle.r, o.decode_swizzle.g, o.decode_swizzle.b, o.decode_swizzle.a}),
            std::vector<std::uint32_t>({0, 3, 6, 5}));
  EXPECT_EQ(outcome.output, "") << "-silent suppresses the report";
}

// Covers the defaults of an option-free parse, then shows that swizzle options apply in
// command-line order.
TEST(ParseCodecOptions, DefaultsAndLaterOptionsWin) {
  const parse_outcome plain = parse(compress_with({"-silent"}));
  EXPECT_EQ(plain.options.thread_count, portability::logical_processor_count());
  EXPECT_EQ(plain.options.array_size, 1u);
  EXPECT_EQ(plain.options.low_fstop, -10);
  EXPECT_EQ(plain.options.high_fstop, 10);
  EXPECT_FALSE(plain.options.y_flip);
  // An explicit -j 0 gives the same processor count as omitting -j.
  EXPECT_EQ(parse(compress_with({"-silent", "-j", "0"})).options.thread_count, portability::logical_processor_count());

  // -normal sets both swizzles, and the later -esw replaces only the encode swizzle.
  const parse_outcome normal_then_esw = parse(compress_with({"-silent", "-normal", "-esw", "rgba"}));
  EXPECT_EQ(normal_then_esw.options.encode_swizzle.g, ASTCENC_SWZ_G);
  EXPECT_EQ(normal_then_esw.options.decode_swizzle.b, ASTCENC_SWZ_Z) << "-normal's decode swizzle stays";
  const parse_outcome esw_then_normal = parse(compress_with({"-silent", "-esw", "rgba", "-normal"}));
  EXPECT_EQ(esw_then_normal.options.encode_swizzle.g, ASTCENC_SWZ_R);

  // Three good characters before the bad one must not reach the record.
  const parse_outcome bad_swizzle_keeps_record = parse(compress_with({"-silent", "-esw", "gbrx"}));
  // "gbrx" fails on its fourth letter. The encode swizzle must still read r, g, b, a, so no part
  // of the bad pattern is stored.
  EXPECT_EQ(bad_swizzle_keeps_record.result, 1);
  const astcenc_swizzle& kept = bad_swizzle_keeps_record.options.encode_swizzle;
  EXPECT_EQ((std::vector<astcenc_swz>{kept.r, kept.g, kept.b, kept.a}),
            (std::vector<astcenc_swz>{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A}));
}

// With an HDR profile, -dblimit is parsed but not applied; the limit stays at 999, the same cutoff
// the report prints for HDR.
TEST(ParseCodecOptions, DbLimitAppliesToLdrProfilesOnly) {
  const parse_outcome hdr = parse({"-ch", "a", "b", "4x4", "-medium", "-silent", "-dblimit", "60"});
  EXPECT_EQ(hdr.result, 0);
  EXPECT_EQ(hdr.config.tune_db_limit, 999.0f);
  EXPECT_EQ(parse({"-cs", "a", "b", "4x4", "-medium", "-silent", "-dblimit", "60"}).config.tune_db_limit, 60.0f);
}

// -array 4 needs a 3D block, but -array 1 passes with the 2D 6x6 block. Equal -mpsnr bounds are
// accepted.
TEST(ParseCodecOptions, ArraySizeAndMpsnrBounds) {
  EXPECT_EQ(parse(compress_with({"-silent", "-array", "4"}, "4x4x4")).options.array_size, 4u);
  EXPECT_EQ(parse(compress_with({"-silent", "-array", "1"})).options.array_size, 1u);
  EXPECT_EQ(parse(compress_with({"-silent", "-mpsnr", "3", "3"})).result, 0);
}

// Without -silent, a successful compression prints the report after parsing. A 6x6 block gives 128
// bits over 36 texels, which is 3.555..., printed as 3.56 bpp.
TEST(CompressorSettings, ReportShowsTheFinalConfiguration) {
  const parse_outcome outcome = parse(compress_with({"-j", "3"}));
  ASSERT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.output,
            "Compressor settings\n"
            "===================\n\n"
            "    Color profile:              LDR linear\n"
            "    Block size:                 6x6\n"
            "    Bitrate:                    3.56 bpp\n"
            "    Radius mean/stdev:          0 texels\n"
            "    RGB power:                  1\n"
            "    RGB base weight:            1\n"
            "    RGB mean weight:            0\n"
            "    RGB stdev weight:           0\n"
            "    RGB mean/stdev mixing:      0\n"
            "    Alpha power:                1\n"
            "    Alpha base weight:          1\n"
            "    Alpha mean weight:          0\n"
            "    Alpha stdev weight:         0\n"
            "    RGB alpha scale weight:     0\n"
            "    R channel weight:           1\n"
            "    G channel weight:           1\n"
            "    B channel weight:           1\n"
            "    A channel weight:           1\n"
            "    Deblock artifact setting:   0\n"
            "    Block partition cutoff:     4 partitions\n"
            "    PSNR cutoff:                33.4303 dB\n"  // max(63 - 19 log10 36, 85 - 35 log10 36)
            "    1->2 partition cutoff:      1\n"
            "    2 plane correlation cutoff: 0.5\n"
            "    Block mode centile cutoff:  50%\n"
            "    Max refinement cutoff:      1 iterations\n"
            "    Compressor thread count:    3\n"
            "\n");
}

// 128 bits over a 4x4x4 block of 64 texels gives 2.00 bpp. An HDR profile prints a PSNR cutoff of
// 999. -j -1 is printed as given rather than replaced, unlike 0.
TEST(CompressorSettings, ReportLinesFollowTheOptions) {
  const std::string weighted =
      parse({"-tH", "a", "b", "4x4x4", "-thorough", "-v", "2", "1", "1", "0", "25", "0.1", "-a", "2", "-j", "-1"}).output;
  EXPECT_EQ(report_line(weighted, "Color profile"), "    Color profile:              HDR RGB + LDR A");
  EXPECT_EQ(report_line(weighted, "Block size"), "    Block size:                 4x4x4");
  EXPECT_EQ(report_line(weighted, "Bitrate"), "    Bitrate:                    2.00 bpp");
  EXPECT_EQ(report_line(weighted, "Radius mean/stdev"), "    Radius mean/stdev:          2 texels");
  EXPECT_EQ(report_line(weighted, "RGB stdev weight"), "    RGB stdev weight:           25");
  EXPECT_EQ(report_line(weighted, "RGB mean/stdev mixing"), "    RGB mean/stdev mixing:      0.1");
  EXPECT_EQ(report_line(weighted, "RGB alpha scale weight"), "    RGB alpha scale weight:     1");
  // This line appears only when -a is given; plain `compress` has no such line.
  EXPECT_EQ(report_line(weighted, "Radius RGB alpha scale"), "    Radius RGB alpha scale:     2 texels");
  EXPECT_EQ(report_line(weighted, "PSNR cutoff"), "    PSNR cutoff:                999 dB");
  EXPECT_EQ(report_line(weighted, "Block partition cutoff"), "    Block partition cutoff:     100 partitions");
  EXPECT_EQ(report_line(weighted, "Compressor thread count"), "    Compressor thread count:    -1");
  // An empty result means report_line found no such label in the report.
  EXPECT_EQ(report_line(parse(compress).output, "Radius RGB alpha scale"), "");
  EXPECT_EQ(report_line(parse({"-cs", "a", "b", "12x12", "-fast"}).output, "Color profile"),
            "    Color profile:              LDR sRGB");
  EXPECT_EQ(report_line(parse({"-ch", "a", "b", "12x12", "-fast"}).output, "Color profile"),
            "    Color profile:              HDR RGBA");
}

}  // namespace
