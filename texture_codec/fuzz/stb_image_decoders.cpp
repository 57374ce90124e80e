// stb_image built from its installed header into the fuzzers alone, so that coverage and the
// sanitizers reach inside the decoders; there it takes the place of the packaged build. Its
// assertions stay on, as in the packaged build, so an input that trips one is a finding.
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
