// Reads and checks the container of compiled Direct3D shader bytecode ("DXBC").
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

using DxbcChecksum = std::array<std::uint8_t, 16>;

// The container's own fields; empty when the bytes are too short or the magic is not "DXBC".
struct DxbcHeader {
    DxbcChecksum storedChecksum;
    std::uint32_t totalSize;
    std::uint32_t chunkCount;
};
std::optional<DxbcHeader> ReadDxbcHeader(const unsigned char* bytes, std::size_t size);

// The checksum that the runtime recomputes: MD5 with the container's own padding, over bytes 20 onwards.
DxbcChecksum ComputeDxbcChecksum(const unsigned char* bytes, std::size_t size);

// First token of the program chunk ("SHEX" or "SHDR"): program type in the high half, then
// major and minor version in the low byte. Empty when there is no well-formed program chunk.
std::optional<std::uint32_t> ReadDxbcVersionToken(const unsigned char* bytes, std::size_t size);

constexpr std::uint32_t kDxbcPixelShader50 = 0x00000050;
constexpr std::uint32_t kDxbcVertexShader50 = 0x00010050;

// What is wrong with a compiled shader, or empty when it is a well-formed container: "DXBC" magic,
// declared size equal to its real size, the checksum the runtime recomputes, and the version token.
std::string DxbcContainerProblem(const unsigned char* bytes, std::size_t size, std::uint32_t expectedVersionToken);
