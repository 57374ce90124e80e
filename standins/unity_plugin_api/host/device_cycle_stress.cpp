// Lifetime stress for a hosted plugin: exports on the game's thread against device events on the render thread.
#include "device_cycle_stress.h"

#include "fault_exit.h"

#include <atomic>
#include <future>
#include <thread>

void RunDeviceCycleStress(PluginHost& host, int cycles, const DeviceCycleStress& stress)
{
    // A plugin that uses a deleted object faults here.
    EndProcessOnUnhandledFault();
    std::atomic<bool> stop{false};
    std::promise<void> firstRound;
    std::thread game([&] {
        stress.gameCalls();
        firstRound.set_value();
        while (!stop.load(std::memory_order_relaxed))
            stress.gameCalls();
    });
    struct StopGame {
        std::atomic<bool>& stop;
        std::thread& game;
        ~StopGame()
        {
            stop = true;
            game.join();
        }
    } stopGame{stop, game};
    firstRound.get_future().wait();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        stress.frame();
        host.SendDeviceEvent(kUnityGfxDeviceEventShutdown);
        host.SendDeviceEvent(kUnityGfxDeviceEventInitialize);
    }
}
