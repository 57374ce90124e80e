// UTF-8 <-> UTF-16 conversion with replacement characters for ill-formed input.
#include "portability_text.h"

#include <cstdint>

namespace portability {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

// Values of 0x10000 and up become a surrogate pair. For example, U+1F600 minus 0x10000 is 0xF600,
// so the high unit is 0xD800 + 0x3D = 0xD83D and the low unit is 0xDC00 + 0x200 = 0xDE00.
void append_utf16(std::u16string& out, char32_t code_point) {
  if (code_point < 0x10000) {
    out.push_back(static_cast<char16_t>(code_point));
  } else {
    code_point -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
  }
}

// The output length, 1 to 4 bytes, is chosen by range. The lead byte carries the top bits and each
// trail byte six more under 10xxxxxx. For example, U+20AC gives E2 82 AC.
void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// Decodes one sequence starting at bytes[i] and advances i past it. An ill-formed sequence yields
// U+FFFD and consumes only its maximal valid prefix (at least one byte), as Unicode recommends.
char32_t decode_utf8(const unsigned char* bytes, std::size_t length, std::size_t& i) {
  const unsigned char lead = bytes[i++];
  if (lead < 0x80) return lead;

  int trail_count = 0;
  char32_t code_point = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the first trail byte
  // C0 and C1 could only start overlong two-byte forms, and 80 to BF are trail bytes, so all of
  // them fall through to the invalid branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail_count = 1; code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail_count = 2; code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail_count = 3; code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    // An invalid lead consumes exactly one byte and yields one U+FFFD.
    return replacement_character;
  }

  for (int k = 0; k < trail_count; ++k) {
    // A missing or out-of-range trail byte is not consumed, so it starts the next decode. For
    // example, E2 82 78 yields U+FFFD and then 'x'.
    if (i >= length || bytes[i] < low || bytes[i] > high) return replacement_character;
    code_point = (code_point << 6) | (bytes[i++] & 0x3F);
    // Only the first trail byte uses the narrowed range; every later one takes the full 80 to BF.
    low = 0x80;
    high = 0xBF;
  }
  return code_point;
}

}  // namespace

std::u16string utf8_to_utf16(const char* text, std::size_t length) {
  std::u16string out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  // Each decode_utf8 call advances i by at least one byte, so the loop ends. Because length, not a
  // terminator, bounds it, embedded NULs are converted like any other byte.
  for (std::size_t i = 0; i < length;) append_utf16(out, decode_utf8(bytes, length, i));
  return out;
}

std::string utf16_to_utf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    // A high surrogate is combined only with a low surrogate directly after it, and ++i then skips
    // the low unit.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      unit = replacement_character;
    }
    append_utf8(out, unit);
  }
  return out;
}

}  // namespace portability
