// The record of one measurement's pipeline statistics, a wire format shared with the game's managed code.
#pragma once

#include <cstddef>
#include <cstdint>

// The first eleven fields follow the order of D3D11_QUERY_DATA_PIPELINE_STATISTICS, so one memcpy
// of its 88 bytes fills them. valid sits at byte 88, and the 8-byte alignment pads the struct to
// 96.
struct PipelineData {
    std::uint64_t IAVertices;
    std::uint64_t IAPrimitives;
    std::uint64_t VSInvocations;
    std::uint64_t GSInvocations;
    std::uint64_t GSPrimitives;
    std::uint64_t CInvocations;
    std::uint64_t CPrimitives;
    std::uint64_t PSInvocations;
    std::uint64_t HSInvocations;
    std::uint64_t DSInvocations;
    std::uint64_t CSInvocations;
    // This is 1 only on a record popped from the result queue, and 0 on the empty return of
    // GetLastPipelineData.
    std::uint8_t valid;
};

// These checks pin the layout the managed code reads, so adding, reordering or resizing a field
// fails the build instead of silently shifting every value.
static_assert(sizeof(PipelineData) == 96, "PipelineData is 96 bytes");
static_assert(alignof(PipelineData) == 8, "PipelineData has 8-byte alignment");
static_assert(offsetof(PipelineData, IAVertices) == 0 && offsetof(PipelineData, IAPrimitives) == 8 &&
                  offsetof(PipelineData, VSInvocations) == 16 && offsetof(PipelineData, GSInvocations) == 24 &&
                  offsetof(PipelineData, GSPrimitives) == 32 && offsetof(PipelineData, CInvocations) == 40 &&
                  offsetof(PipelineData, CPrimitives) == 48 && offsetof(PipelineData, PSInvocations) == 56 &&
                  offsetof(PipelineData, HSInvocations) == 64 && offsetof(PipelineData, DSInvocations) == 72 &&
                  offsetof(PipelineData, CSInvocations) == 80 && offsetof(PipelineData, valid) == 88,
              "PipelineData field offsets");

// Bytes 0 to 87: the Direct3D 11 pipeline statistics record as GetData returns it.
constexpr std::size_t kPipelineStatisticsSize = offsetof(PipelineData, valid);
