// stb_image built from its installed header into the fuzzers alone, so that coverage and the
// sanitizers reach inside the decoders; there it takes the place of the packaged build.
// The packaged build asserts in its JPEG Huffman decoder on some corrupt tables, which ends the
// process; that fault is known and not kept away, so here the assertion is left out and the
// sanitizers watch what follows it.
#define STBI_ASSERT(x) ((void)0)
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
