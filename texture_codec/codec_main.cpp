// The library's one export, ASTCCodec.
#include <cstdio>
#include <new>

#include "codec_driver.h"
#include "codec_entry.h"

// No exception leaves the library: whatever the command held is released on the way out.
int ASTCCodec(int argc, char** argv) {
  try {
    return texture_codec::run_codec_command(argc, argv);
  } catch (const std::bad_alloc&) {
    std::printf("ERROR: Out of memory\n");
  } catch (...) {
    std::printf("ERROR: Unexpected failure\n");
  }
  return 1;
}
