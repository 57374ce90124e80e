// Lifetime stress for a hosted plugin: exports on the game's thread against device events on the render thread.
#include "device_cycle_stress.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <thread>

namespace {

// A plugin that faults here ends the process at once with the fault's code, instead of waiting for a
// debugger to attach.
LONG WINAPI EndProcessAtOnce(EXCEPTION_POINTERS* exception)
{
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    std::fprintf(stderr, "device cycle stress: unhandled exception 0x%08lx at %p\n",
                 static_cast<unsigned long>(record.ExceptionCode), record.ExceptionAddress);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), record.ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

void RunDeviceCycleStress(PluginHost& host, int cycles, const DeviceCycleStress& stress)
{
    SetUnhandledExceptionFilter(EndProcessAtOnce);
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
