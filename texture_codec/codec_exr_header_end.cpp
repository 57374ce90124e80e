// The reference library reads a part's chunk table, eight bytes a chunk, as soon as a chunk is asked
// for, sized by the header's word alone; the loader weighs that word against the bytes behind the
// headers first, which needs the headers' end.
#include "codec_exr_header_end.h"

#include <cstring>

namespace texture_codec {
namespace {

constexpr std::uint64_t magic_and_version = 8;
constexpr std::uint32_t multipart_flag = 0x1000;

class header_reader {
 public:
  header_reader(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

  std::uint64_t at() const { return at_; }
  void skip(std::uint64_t count) { at_ = count > size_ - at_ ? size_ + 1 : at_ + count; }
  bool ended() const { return at_ >= size_; }

  // True and past it when the next byte is the 0 that ends a header or the list of headers.
  bool end_mark() {
    if (ended() || bytes_[at_] != 0) return false;
    ++at_;
    return true;
  }

  // Past a name and its terminating 0.
  void skip_text() {
    const void* end = ended() ? nullptr : std::memchr(bytes_ + at_, 0, size_ - at_);
    at_ = end ? static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(end) - bytes_) + 1 : size_ + 1;
  }

  std::uint32_t read_u32() {
    std::uint32_t value = 0;
    if (size_ - at_ < 4 || ended()) {
      at_ = size_ + 1;
      return 0;
    }
    for (int i = 3; i >= 0; --i) value = value << 8 | bytes_[at_ + static_cast<std::uint64_t>(i)];
    at_ += 4;
    return value;
  }

 private:
  const std::uint8_t* bytes_;
  std::uint64_t size_;
  std::uint64_t at_ = 0;
};

// Past one header's attributes (name, type name, size, value) and the 0 after them.
bool skip_header(header_reader& reader) {
  while (!reader.end_mark()) {
    reader.skip_text();
    reader.skip_text();
    const std::uint32_t value_size = reader.read_u32();
    if (reader.ended() || value_size > 0x7FFFFFFF) return false;
    reader.skip(value_size);
    if (reader.ended()) return false;
  }
  return true;
}

}  // namespace

std::optional<std::uint64_t> exr_header_end(const std::uint8_t* bytes, std::size_t size) {
  header_reader reader(bytes, size);
  reader.skip(4);
  const std::uint32_t version = reader.read_u32();
  if (reader.at() != magic_and_version) return std::nullopt;
  if (!skip_header(reader)) return std::nullopt;
  if (version & multipart_flag) {
    while (!reader.end_mark()) {
      if (!skip_header(reader)) return std::nullopt;
    }
  }
  return reader.at();
}

}  // namespace texture_codec
