// The banner, the short usage and the long help: their fixed lines and the facts the help states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "codec_file_test_support.h"
#include "codec_help_texts.h"

namespace {

using namespace texture_codec;
using codec_test::printed;

// Splits text at each newline; the newline ending the last line adds no empty entry, while a blank
// line inside the text becomes an empty string, so the long help's leading newline makes lines[0]
// empty and NAME the second entry.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(HelpTexts, BannerIsTwoLinesNamingTheVersion) {
  const std::string banner = printed(print_banner);
  // rfind(prefix, 0) can only match at position 0, so it returns 0 when the text starts with the
  // prefix and npos otherwise; these tests use it as a starts-with check.
  EXPECT_EQ(banner.rfind("ASTC codec v2.0.alpha, 64-bit sse2\n", 0), 0u) << banner;
  // Exactly two newlines means the fixed version line plus one more line, so the text checked next
  // must sit on that second line.
  EXPECT_EQ(std::count(banner.begin(), banner.end(), '\n'), 2);
  EXPECT_TRUE(contains(banner, "Arm Limited"));
}

TEST(HelpTexts, ShortUsageShowsTheThreeCommandFormsWithExamples) {
  const std::string usage = printed(print_short_usage);
  EXPECT_EQ(usage.rfind("\nBasic usage:\n\n", 0), 0u);
  // Counting newlines pins the usage to 36 lines, so an added or dropped line fails even when
  // every checked fragment is still present.
  EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 36);
  // The HDR paragraph ends with what -*H gives, adding no advice of its own.
  EXPECT_TRUE(contains(usage, "the -*H options give full\nHDR across all four channels.\n\nFor full help"));
  // If the usage were shorter than this line, substr would get a position past the end and throw
  // std::out_of_range, which also fails the test.
  const std::string last_line = "For full help documentation run 'astccodec -help'.\n";
  EXPECT_EQ(usage.substr(usage.size() - last_line.size()), last_line);
  // Each form starts and ends with a newline, so it must be a whole line indented by four spaces
  // rather than part of a longer one.
  for (const char* line : {
           "\n    astccodec {-cl|-cs|-ch|-cH} <in> <out> <blockdim> <preset> [options]\n",
           "\n    astccodec -cl kodim01.png kodim01.astc 8x6 -thorough\n",
           "\n    astccodec {-dl|-ds|-dh|-dH} <in> <out>\n",
           "\n    astccodec -dl kodim01.astc kodim01.png\n",
           "\n    astccodec {-tl|-ts|-th|-tH} <in> <out> <blockdim> <preset> [options]\n",
           "\n    astccodec -tl kodim01.png kodim01-test.png 8x6 -thorough\n",
       }) {
    EXPECT_TRUE(contains(usage, line)) << line;
  }
}

TEST(HelpTexts, LongHelpHasEverySectionInManualPageLayout) {
  const std::string help = printed(print_long_help);
  EXPECT_EQ(help.rfind("\nNAME\n", 0), 0u);
  // A final newline keeps lines_of from producing a partial last line.
  EXPECT_EQ(help.back(), '\n');

  std::vector<std::string> titles;
  const std::vector<std::string> lines = lines_of(help);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // A title is any line beginning with neither a space nor a tab; empty lines are skipped, so
    // indented entries and their text never count as titles.
    if (!line.empty() && line[0] != ' ' && line[0] != '\t') titles.push_back(line);
    // Sub-group titles are underlined with as many dashes, at the same indentation.
    if (i + 1 < lines.size() && lines[i + 1].find_first_not_of(' ') != std::string::npos &&
        lines[i + 1].find_first_not_of(" -") == std::string::npos) {
      // An underline is a line of only spaces and dashes with at least one non-space; its full
      // length, indentation included, must equal the title's, and the title starts at column 7,
      // e.g. "       Foo" over "       ---".
      EXPECT_EQ(lines[i + 1].size(), line.size()) << line;
      EXPECT_EQ(line.find_first_not_of(' '), 7u) << line;
    }
  }
  const std::vector<std::string> expected_titles = {
      "NAME", "SYNOPSIS", "DESCRIPTION", "COMPRESSION", "COMPRESSION TIPS & TRICKS", "ADVANCED COMPRESSION",
      "DECOMPRESSION", "TEST", "COMPRESSION FILE FORMATS", "DECOMPRESSION FILE FORMATS"};
  // Comparing whole vectors fails on any renamed, missing, reordered or extra unindented line.
  EXPECT_EQ(titles, expected_titles);
  // NAME is a single line, as on a manual page.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], "NAME");
  EXPECT_EQ(lines[2].rfind("       astccodec - ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], "");

  // One line only is indented with a tab: the second line of the -dsw remark in DECOMPRESSION.
  const auto tabbed = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l[0] == '\t'; });
  // The first line beginning with a tab is the one the remaining checks place, and at least one
  // must exist.
  ASSERT_NE(tabbed, lines.end());
  EXPECT_EQ(tabbed->rfind("\t   ", 0), 0u);
  // The line before the tabbed one must mention -dsw, tying the tab to that remark.
  EXPECT_TRUE(contains(*(tabbed - 1), "-dsw"));
  // Tabs are counted anywhere in a line, not only at its start, so a tab elsewhere in the help
  // also fails.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return contains(l, "\t"); }), 1);
  // find returns the first occurrence of the tabbed line's text, which must lie after the
  // DECOMPRESSION title and before the TEST title.
  EXPECT_LT(help.find("\nDECOMPRESSION\n"), help.find(*tabbed));
  EXPECT_GT(help.find("\nTEST\n"), help.find(*tabbed));
}

TEST(HelpTexts, LongHelpListsEveryOptionAtTheEntryIndentation) {
  const std::string help = printed(print_long_help);
  for (const char* entry : {
           "-mask", "-normal", "-perceptual", "-array <size>",
           "-v <radius> <power> <base> <mean> <stdev> <mix>", "-va <power> <base> <mean> <stdev>", "-a <radius>",
           "-cw <red> <green> <blue> <alpha>", "-b <weight>", "-mpsnr <low> <high>", "-partitionlimit <number>",
           "-blockmodelimit <number>", "-refinementlimit <value>", "-dblimit <number>",
           "-partitionearlylimit <factor>", "-planecorlimit <factor>", "-esw <swizzle>", "-dsw <swizzle>", "-yflip",
           "-j <threads>", "-silent"}) {
    // An entry starts a line after seven spaces and is followed by a newline and eleven spaces,
    // its description indented four more; an entry sharing a line with its text fails.
    EXPECT_TRUE(contains(help, "\n       " + std::string(entry) + "\n           ")) << entry;
  }
  // Facts may sit anywhere; the decompression synopsis alone ends with a newline, so nothing may
  // follow its [options] on that line.
  for (const char* fact : {
           "astccodec {-h|-help}", "astccodec {-v|-version}",
           "astccodec {-cl|-cs|-ch|-cH} <in> <out> <blocksize> <preset> [options]",
           "astccodec {-dl|-ds|-dh|-dH} <in> <out> [options]\n",
           "astccodec {-tl|-ts|-th|-tH} <in> <out> <blocksize> <preset> [options]", "128 bits", "-b 1.8",
           "-v 2 1 1 0 25 0.1", "-va 1 1 0 25", "-dblimit 60", "-cw 1 6 1 1", "Presets: 4, 25, 100, 1024.",
           "Presets: 50, 75, 95, 100.", "Presets: 1, 2, 4, 4.", "Presets: 1.0, 1.2, 2.5, 1000.0.",
           "Presets: 0.50, 0.75, 0.95, 0.99.", "63 - 19 log10 N", "85 - 35 log10 N", "105 - 35 log10 N",
           "[rgba01]", "'grb1'", "'rrrg'", "'raz1'", "input_0.png", "sqrt(1 - X^2 - Y^2)", "*.exr", "*.hdr",
           "*.ktx", "*.dds", "*.astc", "*.png", "*.tga", "*.bmp", "*.jpg"}) {
    EXPECT_TRUE(contains(help, fact)) << fact;
  }
}

TEST(HelpTexts, BlockSizeTableGivesEverySizeWithItsBitRate) {
  const std::string help = printed(print_long_help);
  // Groups are width, height, an optional depth, and a rate with exactly two decimals before "
  // bpp".
  const std::regex size_and_rate(R"((\d+)x(\d+)(?:x(\d+))?\s+(\d+\.\d\d) bpp)");
  std::set<std::string> sizes;
  for (std::sregex_iterator it(help.begin(), help.end(), size_and_rate), end; it != end; ++it) {
    const std::smatch& match = *it;
    // A missing depth counts as 1, e.g. 8x6 gives 48 texels and 3x3x3 gives 27.
    const int texels = std::stoi(match[1]) * std::stoi(match[2]) * (match[3].matched ? std::stoi(match[3]) : 1);
    char rate[16];
    // A block is 128 bits, so the printed rate must be 128 over the texel count rounded to two
    // places: 8x6 gives 2.666... printed 2.67, 3x3x3 gives 4.74, 4x4 gives 8.00.
    std::snprintf(rate, sizeof(rate), "%.2f", 128.0 / texels);
    EXPECT_EQ(match[4].str(), rate) << match[0];
    // The set drops repeats, so a size may be listed more than once, but the set must equal the 24
    // expected sizes exactly, none missing and none extra.
    sizes.insert(match[1].str() + "x" + match[2].str() + (match[3].matched ? "x" + match[3].str() : ""));
  }
  const std::set<std::string> expected = {
      "4x4",   "5x4",   "5x5",   "6x5",   "6x6",   "8x5",   "8x6",   "10x5",  "10x6",  "8x8",   "10x8",  "10x10",
      "12x10", "12x12", "3x3x3", "4x3x3", "4x4x3", "4x4x4", "5x4x4", "5x5x4", "5x5x5", "6x5x5", "6x6x5", "6x6x6"};
  EXPECT_EQ(sizes, expected);
}

}  // namespace
