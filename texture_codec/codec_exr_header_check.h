// OpenEXR headers that tinyexr would end the process over.
#pragma once

#include <cstddef>

namespace texture_codec {

// tinyexr asserts, and so aborts the whole process, on header faults that it should refuse: a
// "tiles" attribute in a tiled file that is not 9 bytes long, or gives a tile size of 0 or a level
// mode it does not know, and a "type" attribute that is neither "scanlineimage" in a file without
// tiles nor "tiledimage" in one with them. It also allocates whole tiles unchecked, so a tile larger
// than the picture is refused beyond 256 x 256 texels. False for
// such a single-part header, and for one whose attribute list is cut short; `bytes` is the whole
// file, `tiled` the tiled bit of its version field.
bool exr_header_is_safe(const unsigned char* bytes, std::size_t size, bool tiled);

}  // namespace texture_codec
