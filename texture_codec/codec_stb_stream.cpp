// stb_image's reading callbacks over a file held in memory.
#include "codec_stb_stream.h"

#include <algorithm>
#include <cstring>

namespace texture_codec {

const stbi_io_callbacks stb_stream::callbacks = {stb_stream::read, stb_stream::skip, stb_stream::at_end};

int stb_stream::read(void* stream, char* out, int count) {
  auto& self = *static_cast<stb_stream*>(stream);
  const std::size_t wanted = static_cast<std::size_t>(std::max(count, 0));
  const std::size_t left = self.position_ < self.size_ ? self.size_ - self.position_ : 0;
  const std::size_t given = std::min(left, wanted);
  // stb_image refills its own buffer, the destination of its first read, whole where it can; a
  // refill that gets nothing, or a read into a picture that gets less than it asked for, has
  // reached past the end.
  if (!self.buffer_) self.buffer_ = out;
  if (out == self.buffer_ ? given == 0 : given < wanted) self.read_past_end_ = true;
  if (given > 0) std::memcpy(out, self.data_ + self.position_, given);
  // The rest of a short read is left to the caller, which goes on to use it before its result is
  // thrown away: zeros, as it reads past the end from memory, keep it from uninitialised bytes.
  if (given < wanted) std::memset(out + given, 0, wanted - given);
  self.position_ += given;
  return static_cast<int>(given);
}

void stb_stream::skip(void* stream, int count) {
  // stb_image skips back only within its own buffer, never through here.
  static_cast<stb_stream*>(stream)->position_ += static_cast<std::size_t>(std::max(count, 0));
}

int stb_stream::at_end(void* stream) {
  const auto& self = *static_cast<stb_stream*>(stream);
  return self.position_ >= self.size_;
}

}  // namespace texture_codec
