// UTF-8 to UTF-16 and back, including the replacement of ill-formed input.
#include <gtest/gtest.h>

#include <string>

#include "portability_text.h"

namespace {

// Each case holds a test name, the UTF-8 input and the UTF-16 it must become.
struct utf8_case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

class Utf8ToUtf16 : public testing::TestWithParam<utf8_case> {};

TEST_P(Utf8ToUtf16, ConvertsLikeTheSystemConversion) {
  const utf8_case& c = GetParam();
  // The length is passed explicitly, so the case with the embedded NUL reaches the converter
  // whole.
  EXPECT_EQ(portability::utf8_to_utf16(c.utf8.data(), c.utf8.size()), c.utf16);
}

// Overlong, surrogate and above-U+10FFFF inputs give one U+FFFD per byte, because the lead rejects
// its first trail byte and each following byte is a lone continuation. A truncated but valid
// prefix gives a single U+FFFD. Each case's name field becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToUtf16,
    testing::Values(
        utf8_case{"empty", "", u""},
        utf8_case{"ascii", "kodim01.png", u"kodim01.png"},
        utf8_case{"two_three_four_bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00E9\u20AC\U0001F600"},
        utf8_case{"embedded_nul_kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        utf8_case{"lone_continuation", "a\x80" "b", u"a\uFFFD" "b"},
        utf8_case{"overlong_slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        utf8_case{"overlong_three_byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        utf8_case{"encoded_surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        utf8_case{"above_unicode", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        utf8_case{"truncated_sequence_is_one_replacement", "\xE2\x82" "x", u"\uFFFD" "x"},
        utf8_case{"truncated_at_end", "x\xF0\x9F\x98", u"x\uFFFD"},
        utf8_case{"invalid_lead", "\xFF\xFE", u"\uFFFD\uFFFD"}),
    [](const testing::TestParamInfo<utf8_case>& info) { return std::string(info.param.name); });

// Valid text with two-, three- and four-byte sequences must come back byte for byte.
TEST(Utf16ToUtf8, RoundTripsValidText) {
  const std::string text = "dir/\xC3\xA9t\xC3\xA9_\xF0\x9F\x98\x80.astc";
  EXPECT_EQ(portability::utf16_to_utf8(portability::utf8_to_utf16(text.data(), text.size())), text);
}

TEST(Utf16ToUtf8, ReplacesUnpairedSurrogates) {
  // 0xD800 before 'a' and the lone 0xDC00 are both unpaired, so each becomes EF BF BD, the UTF-8
  // form of U+FFFD.
  EXPECT_EQ(portability::utf16_to_utf8(std::u16string{0xD800, u'a', 0xDC00}), "\xEF\xBF\xBD" "a\xEF\xBF\xBD");
}

}  // namespace
