// Deterministic meetings of a device event on the render thread with calls of the game's, for tests of a
// plugin's renderer object across threads: a Shutdown while a call is parked inside the plugin, and a call
// that arrives while an Initialize is under way.
#pragma once

#include "call_park.h"
#include "plugin_host.h"

#include <chrono>
#include <functional>

// How long a device event or call that must wait is watched before the test lets the other side go on. A
// working plugin holds it for ever; this bounds only how long a broken one has to show itself.
constexpr std::chrono::milliseconds kMustWaitWatch{300};
// The most processor time a thread that sleeps through a watch uses in it, with room for a busy machine: a
// thread that spins while it waits uses most of the watch.
constexpr std::chrono::milliseconds kAsleepAtMost = kMustWaitWatch / 10;

using Milliseconds = std::chrono::duration<double, std::milli>;

struct ShutdownWatch {
    // Whether the Shutdown, and the arriving call, were still under way at the end of the watch.
    bool shutdownWaited = false;
    bool arrivingCallWaited = false;
    // Processor time that the render thread used during the watch.
    Milliseconds renderThreadBusy{0};
};

// Runs `parkedCall` on a game thread of its own with `park` armed, so that the call stops inside the plugin.
// Then sends a Shutdown, and calls `arrivingCall` (when given) on another game thread at the same moment,
// watches both for kMustWaitWatch and lets the parked call go on. Returns once all three have ended. The
// arriving call may reach the plugin before the Shutdown does: only a plugin that then holds it as well
// (behind the parked call) can expect it to wait.
ShutdownWatch ShutdownWhileACallIsInside(PluginHost& host, CallPark& park, const std::function<void()>& parkedCall,
                                         const std::function<void()>& arrivingCall = {});

// Sends an Initialize that parks at its first request for the device, when it is under way; calls
// `arrivingCall` on a game thread meanwhile, watches it for kMustWaitWatch and lets the Initialize go on.
// Returns whether the call was still waiting at the end of the watch, once both have ended.
bool CallWaitsForInitialize(PluginHost& host, const std::function<void()>& arrivingCall);
