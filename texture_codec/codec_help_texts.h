// The banner, the short usage and the long help that ASTCCodec prints without touching any file.
#pragma once

namespace texture_codec {

// Two lines: the version ("ASTC codec v2.0.alpha, 64-bit sse2") and the rights holder's notice.
void print_banner();

// The three basic command forms with examples; printed for a call without an operation.
void print_short_usage();

// The manual page of every operation and option; printed for "-help".
void print_long_help();

}  // namespace texture_codec
