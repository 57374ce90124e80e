// The command driver behind ASTCCodec: one compress, decompress or test command from start to end.
#pragma once

namespace texture_codec {

// Runs the command that argv (entry 0 ignored) describes. Returns 0 after success, help, version or
// the short usage, and 1 after a failure whose line it has printed. Nothing it holds outlives it.
int run_codec_command(int argc, char** argv);

}  // namespace texture_codec
