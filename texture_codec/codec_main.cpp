// The library's one export, ASTCCodec.
#include "codec_entry.h"

int ASTCCodec(int argc, char** argv) {
  (void)argv;
  return argc < 2 ? 0 : 1;
}
