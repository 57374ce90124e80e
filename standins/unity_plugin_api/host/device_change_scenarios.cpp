// Device events that meet calls of the game's at points the test chooses.
#include "device_change_scenarios.h"

#include "fault_exit.h"
#include "hardware_device.h"
#include "thread_clock.h"

#include <windows.h>

#include <future>

namespace {

// Lets a parked call go on when a scenario ends early, so that no thread is left waiting for ever.
struct ReleaseAtEnd {
    CallPark& park;
    ~ReleaseAtEnd() { park.Release(); }
};

struct UnhookAtEnd {
    PluginHost& host;
    // Clears the hook on every way out, throws included, so later device events do not park.
    ~UnhookAtEnd() { host.SetGetDeviceHook(nullptr); }
};

OwnedHandle OpenRenderThread(PluginHost& host)
{
    DWORD id = 0;
    // Runs a task on the render thread and blocks on its result to learn that thread's id.
    host.PostToRenderThread([&id] { id = GetCurrentThreadId(); }).get();
    OwnedHandle thread(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id));
    if (!thread)
        throw HostError("OpenThread", static_cast<long>(GetLastError()));
    return thread;
}

bool StillRunning(std::future<void>& call, std::chrono::milliseconds watch)
{
    // Blocks for up to the watch; a timeout means the call is still under way. With a zero watch
    // it only polls.
    return call.wait_for(watch) == std::future_status::timeout;
}

} // namespace

ShutdownWatch ShutdownWhileACallIsInside(PluginHost& host, CallPark& park, const std::function<void()>& parkedCall,
                                         const std::function<void()>& arrivingCall)
{
    // A call that goes on inside a deleted object faults.
    EndProcessOnUnhandledFault();
    const OwnedHandle renderThread = OpenRenderThread(host);
    ShutdownWatch watch;
    park.Arm();
    // The parked call runs on a thread of its own and stops at the armed seam.
    std::future<void> parked = std::async(std::launch::async, parkedCall);
    std::future<void> shutdown;
    std::future<void> arriving;
    {
        // Leaving this scope releases the park, even when WaitUntilParked throws after 30 s, so
        // the parked thread can finish and the futures below can be joined.
        const ReleaseAtEnd release{park};
        park.WaitUntilParked();
        // The processor time is sampled just before the Shutdown, so renderThreadBusy covers only
        // the watch.
        const std::chrono::nanoseconds busyBefore = ThreadProcessorTime(renderThread.get());
        shutdown = std::async(std::launch::async, [&host] { host.SendDeviceEvent(kUnityGfxDeviceEventShutdown); });
        if (arrivingCall)
            arriving = std::async(std::launch::async, arrivingCall);
        watch.shutdownWaited = StillRunning(shutdown, kMustWaitWatch);
        // The arriving call has already had the Shutdown's whole watch, so it is only polled here.
        // Without an arriving call this is false.
        watch.arrivingCallWaited = arriving.valid() && StillRunning(arriving, std::chrono::milliseconds(0));
        watch.renderThreadBusy = ThreadProcessorTime(renderThread.get()) - busyBefore;
    }
    // Joined only after the release, so none of them blocks for ever, and their exceptions reach
    // the caller.
    parked.get();
    shutdown.get();
    if (arriving.valid())
        arriving.get();
    return watch;
}

bool CallWaitsForInitialize(PluginHost& host, const std::function<void()>& arrivingCall)
{
    CallPark park;
    park.Arm();
    // Armed once, the hook parks the Initialize at its first device request; later requests pass.
    host.SetGetDeviceHook([&park] { park.Hold(); });
    const UnhookAtEnd unhook{host};
    std::future<void> initialize =
        std::async(std::launch::async, [&host] { host.SendDeviceEvent(kUnityGfxDeviceEventInitialize); });
    std::future<void> arriving;
    bool waited = false;
    {
        const ReleaseAtEnd release{park};
        park.WaitUntilParked();
        arriving = std::async(std::launch::async, arrivingCall);
        // True when the arriving call was still blocked after kMustWaitWatch.
        waited = StillRunning(arriving, kMustWaitWatch);
    }
    initialize.get();
    arriving.get();
    return waited;
}
