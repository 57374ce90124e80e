// The ".astc" container: a 16-byte header (magic, block footprint, 24-bit image sizes) and the blocks.
#include "codec_astc_file.h"

#include <cstdio>

#include "codec_file_bytes.h"
#include "codec_image.h"
#include "portability_file.h"
#include "portability_print.h"

namespace texture_codec {
namespace {

// Stored little-endian: written lowest byte first and read back in the same order in
// decode_astc_header.
constexpr std::uint32_t astc_magic = 0x5CA1AB13;
// One header byte holds each block dimension and three bytes each image dimension, so 255 and
// 16,777,215 are the largest values write_astc_file accepts.
constexpr std::uint32_t max_header_block = 0xFF;
constexpr std::uint32_t max_header_dimension = 0xFFFFFF;
// The codec sizes its output buffers in 32-bit arithmetic, so larger payloads are refused.
constexpr std::uint64_t max_payload_bytes = 0xFFFFFFFF;

// Only single bytes, so the struct has no padding and is read and written whole: 4 + 3 + 3 * 3 =
// 16 bytes.
struct astc_file_header {
  std::uint8_t magic[4];
  std::uint8_t block_x;
  std::uint8_t block_y;
  std::uint8_t block_z;
  std::uint8_t dim_x[3];
  std::uint8_t dim_y[3];
  std::uint8_t dim_z[3];
};
static_assert(sizeof(astc_file_header) == 16, "the .astc header is 16 bytes");

struct astc_header_fields {
  std::uint32_t block_x, block_y, block_z;
  std::uint32_t dim_x, dim_y, dim_z;
  std::uint64_t payload_bytes;
};

enum class header_status { ok, not_recognized, corrupt };

// Little-endian 24-bit value: the bytes {0x00, 0x04, 0x00} give 1024.
std::uint32_t read_u24(const std::uint8_t bytes[3]) {
  return bytes[0] | (bytes[1] << 8) | (static_cast<std::uint32_t>(bytes[2]) << 16);
}

void write_u24(std::uint8_t bytes[3], std::uint32_t value) {
  bytes[0] = static_cast<std::uint8_t>(value);
  bytes[1] = static_cast<std::uint8_t>(value >> 8);
  bytes[2] = static_cast<std::uint8_t>(value >> 16);
}

// Block bytes 0 and 1 both stand for a footprint of one texel along that axis.
std::uint32_t header_block(std::uint8_t value) {
  return value < 1 ? 1 : value;
}

std::uint64_t block_count(std::uint32_t dimension, std::uint32_t block) {
  // Rounds up, in 64 bits so that dimension + block - 1 cannot wrap: a 1000-texel side in 6-texel
  // blocks needs (1000 + 5) / 6 = 167 blocks.
  return (std::uint64_t{dimension} + block - 1) / block;
}

header_status decode_astc_header(const astc_file_header& header, astc_header_fields& fields) {
  const std::uint32_t magic = header.magic[0] | (header.magic[1] << 8) | (header.magic[2] << 16) |
                              (static_cast<std::uint32_t>(header.magic[3]) << 24);
  // A wrong magic is reported as an unrecognised file rather than a corrupt one, so the error line
  // tells a different format from a damaged one.
  if (magic != astc_magic) return header_status::not_recognized;
  fields.block_x = header_block(header.block_x);
  fields.block_y = header_block(header.block_y);
  fields.block_z = header_block(header.block_z);
  fields.dim_x = read_u24(header.dim_x);
  fields.dim_y = read_u24(header.dim_y);
  fields.dim_z = read_u24(header.dim_z);
  // A zero size is corrupt; refusing it also keeps blocks_z at least 1 for the division below.
  if (fields.dim_x == 0 || fields.dim_y == 0 || fields.dim_z == 0) return header_status::corrupt;
  // Each count is below 2^24, so the product of two fits and the third is checked before it is used.
  const std::uint64_t blocks_xy = block_count(fields.dim_x, fields.block_x) * block_count(fields.dim_y, fields.block_y);
  const std::uint64_t blocks_z = block_count(fields.dim_z, fields.block_z);
  // Dividing the limit instead of multiplying keeps the test itself from overflowing: a 4096 x
  // 4096 x 1 image in 4x4 blocks gives 1,048,576 * 16 = 16,777,216 bytes, far under the limit.
  if (blocks_xy * 16 > max_payload_bytes / blocks_z) return header_status::corrupt;
  fields.payload_bytes = blocks_xy * blocks_z * 16;
  return header_status::ok;
}

}  // namespace

int read_astc_file(const std::u16string& file_name, compressed_image& out) {
  portability::file_handle file = portability::open_file(file_name, "rb");
  if (!file) {
    portability::print_wide(u"ERROR: File open failed '%s'\n", file_name.c_str());
    return 1;
  }
  astc_file_header header{};
  // A short header read is reported as a read failure before the magic is examined.
  if (std::fread(&header, 1, sizeof header, file.get()) != sizeof header) {
    portability::print_wide(u"ERROR: File read failed '%s'\n", file_name.c_str());
    return 1;
  }
  astc_header_fields fields{};
  switch (decode_astc_header(header, fields)) {
    case header_status::not_recognized:
      portability::print_wide(u"ERROR: File not recognized '%s'\n", file_name.c_str());
      return 1;
    case header_status::corrupt:
      portability::print_wide(u"ERROR: File corrupt '%s'\n", file_name.c_str());
      return 1;
    case header_status::ok:
      break;
  }
  // The payload is read only to be decoded: the picture it becomes, at least 8-bit, has to fit beside it.
  std::unique_ptr<std::uint8_t[]> payload = read_file_bytes(
      file.get(), fields.payload_bytes, image_stored_bytes(8, fields.dim_x, fields.dim_y, fields.dim_z, 0));
  if (!payload) {
    portability::print_wide(u"ERROR: File read failed '%s'\n", file_name.c_str());
    return 1;
  }
  out.block_x = fields.block_x;
  out.block_y = fields.block_y;
  out.block_z = fields.block_z;
  out.dim_x = fields.dim_x;
  out.dim_y = fields.dim_y;
  out.dim_z = fields.dim_z;
  // Ownership of the payload moves into out, once every check and read has passed.
  out.data = std::move(payload);
  out.data_len = fields.payload_bytes;
  return 0;
}

int write_astc_file(const compressed_image& image, const std::u16string& file_name) {
  // Checked before any cast, since the narrowing casts below would drop the high bits: a
  // 16,777,216-texel side would be stored as 0.
  if (image.block_x > max_header_block || image.block_y > max_header_block || image.block_z > max_header_block ||
      image.dim_x > max_header_dimension || image.dim_y > max_header_dimension ||
      image.dim_z > max_header_dimension) {
    portability::print_wide(u"ERROR: Image size does not fit the .astc header '%s'\n", file_name.c_str());
    return 1;
  }
  astc_file_header header{};
  // The magic goes out lowest byte first, matching the order decode_astc_header reads it in.
  for (int i = 0; i < 4; ++i) header.magic[i] = static_cast<std::uint8_t>(astc_magic >> (8 * i));
  header.block_x = static_cast<std::uint8_t>(image.block_x);
  header.block_y = static_cast<std::uint8_t>(image.block_y);
  header.block_z = static_cast<std::uint8_t>(image.block_z);
  write_u24(header.dim_x, image.dim_x);
  write_u24(header.dim_y, image.dim_y);
  write_u24(header.dim_z, image.dim_z);

  // The file is opened only after the sizes pass, so a refused image leaves no file behind.
  portability::file_handle file = portability::open_file(file_name, "wb");
  if (!file) {
    portability::print_wide(u"ERROR: File open failed '%s'\n", file_name.c_str());
    return 1;
  }
  // && stops at the first short write, so the payload is not written after a failed header.
  const bool written = std::fwrite(&header, 1, sizeof header, file.get()) == sizeof header &&
                       std::fwrite(image.data.get(), 1, image.data_len, file.get()) == image.data_len;
  // The file is closed even when a write failed, and a failed close counts as a failed write,
  // since buffered bytes may only reach the file then.
  if (!portability::close_file(std::move(file)) || !written) {
    portability::print_wide(u"ERROR: File write failed '%s'\n", file_name.c_str());
    return 1;
  }
  return 0;
}

}  // namespace texture_codec
