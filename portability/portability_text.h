// Text conversions between UTF-8 and UTF-16, with the Windows code-page conversion's behaviour.
#pragma once

#include <cstddef>
#include <string>

namespace portability {

// UTF-8 bytes (explicit length) to UTF-16. Like MultiByteToWideChar(CP_UTF8, 0, ...), an invalid
// sequence becomes U+FFFD (one per maximal ill-formed subpart) instead of failing the conversion.
std::u16string utf8_to_utf16(const char* text, std::size_t length);

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(const std::u16string& text);

}  // namespace portability
