// Files that the packaged stb_image would mishandle, found before it decodes them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace texture_codec {

// False for a file that stb_image must not be handed: a header that claims more texels than the
// file could hold (the decoder would allocate them all), a JPEG Huffman table of more than 256 codes
// and a binary PNM file of 16-bit samples (it would write past its buffers), a JPEG scan that decodes
// with a Huffman or quantization table never defined or a frame component that no scan names (it
// would use what the heap held), a run-length Radiance scanline cut short (it would loop for ever), a
// BMP file with a texel whose palette entry is missing (it would make it from its stack's leftovers),
// a PSD header that makes it skip backwards (it would read on from another place than from memory),
// and a GIF frame whose data end before its every texel is written (it leaves the rest transparent).
// `data` holds the whole file; `hdr` tells a Radiance file. The structures are checked before
// stb_image reads any header. A file cut short elsewhere shows when it is decoded (codec_stb_stream.h).
bool stb_input_is_safe(const std::uint8_t* data, std::size_t size, bool hdr);

// The largest value that a binary PNM file's header declares, as stb_image reads it, or -1 for any
// other file.
int stb_pnm_max_value(const std::uint8_t* data, std::size_t size);

// The size of the picture that the file's header declares, as stb_image (libpng for a PNG file) would
// decode it; false when it recognises no header.
bool stb_declared_size(const std::uint8_t* data, std::size_t size, std::uint32_t& width, std::uint32_t& height);

// The number of texels of that picture, or 0 when stb_image recognises no header.
std::uint64_t stb_declared_texels(const std::uint8_t* data, std::size_t size);

// Whether stb_image reads the file as a JPEG.
bool is_stb_jpeg(const std::uint8_t* data, std::size_t size);

}  // namespace texture_codec
