// A file's bytes handed to stb_image through its reading callbacks, so that a read past the end shows.
#pragma once

#include <stb_image.h>

#include <cstddef>
#include <cstdint>

namespace texture_codec {

// stb_image reads past the end of a file held in memory as zeros, without a word, and so makes the
// texels of a file cut short from nothing. Through these callbacks it reads the same bytes, and a
// request for any byte past the end is noted. Skipping past the end is not a read: the padding that
// ends a BMP's last row may be missing.
class stb_stream {
 public:
  stb_stream(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  stb_stream(const stb_stream&) = delete;
  stb_stream& operator=(const stb_stream&) = delete;

  static const stbi_io_callbacks callbacks;

  // Whether stb_image has asked for a byte past the end of the file.
  bool read_past_end() const { return read_past_end_; }

 private:
  static int read(void* stream, char* out, int count);
  static void skip(void* stream, int count);
  static int at_end(void* stream);

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;  // may lie past the end after a skip
  const char* buffer_ = nullptr;  // stb_image's own
  bool read_past_end_ = false;
};

}  // namespace texture_codec
