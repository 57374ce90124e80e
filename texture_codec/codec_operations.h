// Operation bits and the table that maps the first argument of ASTCCodec to an operation and profile.
#pragma once

#include <array>
#include <cstdint>

#include "codec_library.h"

namespace texture_codec {

constexpr std::uint32_t op_load_compressed = 1;
constexpr std::uint32_t op_store_compressed = 2;
constexpr std::uint32_t op_load_uncompressed = 4;
constexpr std::uint32_t op_store_uncompressed = 8;
constexpr std::uint32_t op_compress = 16;
constexpr std::uint32_t op_decompress = 32;
constexpr std::uint32_t op_compare = 64;
constexpr std::uint32_t op_help = 128;
constexpr std::uint32_t op_version = 256;

constexpr std::uint32_t compress_operation = op_compress | op_load_uncompressed | op_store_compressed;
constexpr std::uint32_t decompress_operation = op_decompress | op_load_compressed | op_store_uncompressed;
constexpr std::uint32_t test_operation =
    op_compare | op_decompress | op_compress | op_store_uncompressed | op_load_uncompressed;

struct operation_entry {
  const char* key;
  std::uint32_t operation;
  astcenc_profile profile;
};

extern const std::array<operation_entry, 16> operation_table;

// The first row whose key equals `argument` exactly (same length, same bytes), or null.
const operation_entry* find_operation(const char* argument);

}  // namespace texture_codec
