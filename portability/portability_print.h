// Wide formatted output to standard output, the counterpart of wprintf.
#pragma once

namespace portability {

// Prints a UTF-16 format to standard output as UTF-8. The directives are those the front end uses:
// %s takes a NUL-terminated UTF-16 string (const char16_t*), %d an int, %u an unsigned int, %c an
// int holding one character, and %% prints a percent sign. Any other directive is printed as is.
// Goes through the same stream as printf, so narrow and wide lines keep their order.
void print_wide(const char16_t* format, ...);

}  // namespace portability
