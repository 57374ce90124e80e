// Wide formatted output printed as UTF-8.
#include "portability_print.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "portability_text.h"

namespace portability {

// Supports %s, %d, %u, %c and %% with no flags or widths. An unknown directive is copied literally
// and takes no argument, so u"%5d" prints "%5d" unchanged. Any text is built in UTF-16 and
// converted once.
void print_wide(const char16_t* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::u16string line;
  for (const char16_t* at = format; *at != u'\0'; ++at) {
    // A lone % at the end of the format is printed as-is, not read as a directive.
    if (*at != u'%' || at[1] == u'\0') {
      line.push_back(*at);
      continue;
    }
    const char16_t directive = *++at;
    switch (directive) {
      case u's': {
        const char16_t* text = va_arg(arguments, const char16_t*);
        line += text ? text : u"(null)";
        break;
      }
      case u'd': {
        // to_string yields ASCII digits, which carry over unchanged into char16_t.
        const std::string number = std::to_string(va_arg(arguments, int));
        line.append(number.begin(), number.end());
        break;
      }
      case u'u': {
        const std::string number = std::to_string(va_arg(arguments, unsigned int));
        line.append(number.begin(), number.end());
        break;
      }
      case u'c':
        // The argument arrives promoted to int and is cut to 16 bits.
        line.push_back(static_cast<char16_t>(va_arg(arguments, int)));
        break;
      case u'%':
        line.push_back(u'%');
        break;
      default:
        line.push_back(u'%');
        line.push_back(directive);
        break;
    }
  }
  va_end(arguments);
  std::fputs(utf16_to_utf8(line).c_str(), stdout);
}

}  // namespace portability
