// Lifetime stress for a hosted plugin: the game calls its exports without pause while the render thread
// renders and takes the device down and up again.
#pragma once

#include "plugin_host.h"

#include <functional>

struct DeviceCycleStress {
    // One round of the game's export calls, run again and again on a thread of its own.
    std::function<void()> gameCalls;
    // One frame on the render thread between device events: draws and render events.
    std::function<void()> frame;
};

// Once the game thread has made its first round of calls, runs `cycles` rounds of frame, Shutdown and
// Initialize while it goes on calling. A plugin that uses a deleted object crashes the process here.
void RunDeviceCycleStress(PluginHost& host, int cycles, const DeviceCycleStress& stress);
