// The game's side of FrameTally: its two getters, resolved from a hosted plugin.
#pragma once

#include "pipeline_data.h"
#include "plugin_host.h"

#include <vector>

// Holds the two exports resolved by name from the loaded library, called exactly as the game would
// call them.
struct FrameTallyClient {
    explicit FrameTallyClient(HostedPlugin& plugin)
        : GetLastPipelineData(plugin.Export<PipelineData UNITY_INTERFACE_API()>("GetLastPipelineData")),
          GetLastGpuFrameTime(plugin.Export<double UNITY_INTERFACE_API()>("GetLastGpuFrameTime"))
    {
    }

    // Pops until the queue is empty.
    std::vector<PipelineData> DrainPipelineData() const
    {
        std::vector<PipelineData> results;
        // Stops at the first record with valid 0, which is the getter's empty return.
        for (PipelineData data = GetLastPipelineData(); data.valid; data = GetLastPipelineData())
            results.push_back(data);
        return results;
    }

    std::vector<double> DrainGpuFrameTimes() const
    {
        std::vector<double> results;
        // Stops at the -1.0 sentinel. Real times are never negative, so no measurement ends the
        // loop early.
        for (double seconds = GetLastGpuFrameTime(); seconds != -1.0; seconds = GetLastGpuFrameTime())
            results.push_back(seconds);
        return results;
    }

    PipelineData(UNITY_INTERFACE_API* GetLastPipelineData)();
    double(UNITY_INTERFACE_API* GetLastGpuFrameTime)();
};
