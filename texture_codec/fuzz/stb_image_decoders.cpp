// stb_image built from its installed header into the fuzzers alone, so that coverage and the
// sanitizers reach inside the decoders; there it takes the place of the packaged build.
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
