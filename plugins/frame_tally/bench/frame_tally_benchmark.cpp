// Cost of FrameTally's render events on the real device against an empty callback; of its getters while the
// render thread sends events; and of a render event while the game polls a getter.
//   frame_tally_benchmark.exe [plugin library, FrameTally.dll by default]
//
// The machine may be shared with other work, which holds threads off the processor now and then. So every
// figure is the median of many short windows, idle and busy ones alternating, and only windows in which no
// thread of the measurement was held off count: a busy window then overlapped the other side throughout.
#include "frame_tally_client.h"

#include <intrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

void UNITY_INTERFACE_API EmptyRenderEvent(int) {}

// What a game thread does in the control: work of a getter's length that touches nothing of the plugin's.
volatile double g_spin = 0;
void Spin()
{
    for (int i = 0; i < 10; ++i)
        g_spin = g_spin + 1.0;
}

using Clock = std::chrono::steady_clock;

constexpr long kWindowCalls = 20000;
// Windows of each kind, idle and busy ones in alternating blocks.
constexpr int kBlocks = 20;
constexpr int kWindowsPerBlock = 10;
constexpr int kStatisticsBracket[] = {0, 1};
constexpr int kTimingBracket[] = {2, 3};
constexpr int kUnknownId[] = {9};
constexpr int kFrameOrder[] = {0, 2, 3, 1};

// A thread checks in every kCheckEvery calls; a gap of more than kStallMicroseconds between two check-ins
// means that it was held off the processor: 32 calls here take a few microseconds at most.
constexpr long kCheckEvery = 32;
constexpr unsigned long long kStallMicroseconds = 50;
unsigned long long g_stallTicks = 0;

void CalibrateStall()
{
    const Clock::time_point start = Clock::now();
    const unsigned long long startTicks = __rdtsc();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double microseconds = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    g_stallTicks = static_cast<unsigned long long>((__rdtsc() - startTicks) / microseconds * kStallMicroseconds);
}

// A count that one thread raises and others read only at the edges of a window: a plain store, so that
// counting costs the counting thread no locked operation.
class Tally {
public:
    void Add() { count_.store(count_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
    long Read() const { return count_.load(std::memory_order_relaxed); }

private:
    std::atomic<long> count_{0};
};

// The calls of one thread, and the times it was held off the processor while it made them.
class Progress {
public:
    void Restart() { lastCheckIn_.store(__rdtsc(), std::memory_order_relaxed); }
    void Count()
    {
        calls_.Add();
        if (calls_.Read() % kCheckEvery != 0)
            return;
        const unsigned long long now = __rdtsc();
        if (now - lastCheckIn_.load(std::memory_order_relaxed) > g_stallTicks)
            stalls_.Add();
        lastCheckIn_.store(now, std::memory_order_relaxed);
    }
    const Tally& Calls() const { return calls_; }
    // Stalls that have ended so far.
    long Stalls() const { return stalls_.Read(); }
    bool HeldOffNow() const { return __rdtsc() - lastCheckIn_.load(std::memory_order_relaxed) > g_stallTicks; }

private:
    Tally calls_;
    Tally stalls_;
    std::atomic<unsigned long long> lastCheckIn_{0};
};

// One timed window: the cost of a call, how many calls the busy side made meanwhile, and whether both
// threads kept the processor throughout.
struct Window {
    double nanosecondsPerCall = 0;
    long overlapped = 0;
    bool clean = false;
};

// Calls `call(i)` for i below kWindowCalls on this thread, with `busySide` (when given) at work meanwhile.
template <class Call>
Window TimedWindow(Call call, const Progress* busySide)
{
    Progress own;
    const long busyCalls = busySide ? busySide->Calls().Read() : 0;
    const long busyStalls = busySide ? busySide->Stalls() : 0;
    const bool busyHeldOff = busySide && busySide->HeldOffNow();
    own.Restart();
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < kWindowCalls; ++i) {
        call(i);
        own.Count();
    }
    Window window;
    window.nanosecondsPerCall = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kWindowCalls;
    window.overlapped = busySide ? busySide->Calls().Read() - busyCalls : 0;
    window.clean = own.Stalls() == 0 &&
                   (!busySide || (!busyHeldOff && !busySide->HeldOffNow() && busySide->Stalls() == busyStalls));
    return window;
}

// Render events on the render thread, ids cycling through `ids`.
template <std::size_t N>
Window RenderEventWindow(PluginHost& host, UnityRenderingEvent event, const int (&ids)[N],
                         const Progress* busySide = nullptr)
{
    Window window;
    host.RunOnRenderThread([&](ID3D11DeviceContext&) {
        UnityRenderingEvent volatile target = event;
        window = TimedWindow([&](long i) { target(ids[i % N]); }, busySide);
    });
    host.PresentFrame();
    return window;
}

template <class Getter>
Window GetterWindow(Getter getter, const Progress* busySide = nullptr)
{
    return TimedWindow([getter](long) { getter(); }, busySide);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The clean windows of one kind of call.
struct Windows {
    std::vector<double> costs;
    std::vector<long> overlapped;
    int all = 0;

    void Add(const Window& window)
    {
        ++all;
        if (!window.clean)
            return;
        costs.push_back(window.nanosecondsPerCall);
        overlapped.push_back(window.overlapped);
    }
};

// The median cost of render events with `ids` over a block of windows.
template <std::size_t N>
double EventCost(PluginHost& host, UnityRenderingEvent event, const int (&ids)[N])
{
    Windows windows;
    for (int i = 0; i < kWindowsPerBlock; ++i)
        windows.Add(RenderEventWindow(host, event, ids));
    return Median(windows.costs);
}

// Calls made without pause on a thread of their own while the object lives: under way once the
// constructor returns.
class BusySide {
public:
    const Progress& Calls() const { return progress_; }

protected:
    void Start(std::future<void> done)
    {
        done_ = std::move(done);
        while (progress_.Calls().Read() < 1000) {
            if (done_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
                done_.get();
                throw std::runtime_error("the busy side ended before it was under way");
            }
            std::this_thread::yield();
        }
    }
    void Stop()
    {
        stop_ = true;
        done_.get();
    }
    bool Stopping() const { return stop_.load(std::memory_order_relaxed); }
    Progress& Counter() { return progress_; }

private:
    std::atomic<bool> stop_{false};
    Progress progress_;
    std::future<void> done_;
};

// The render thread sends a frame of both brackets, then events of an unknown id until the GPU has finished
// that frame, and so on: events never pause, and the device's command queue never fills up and holds the
// thread back.
class RenderLoop : public BusySide {
public:
    RenderLoop(PluginHost& host, UnityRenderingEvent event) : host_(host)
    {
        Start(host.PostToRenderThread([this, event] { Run(event); }));
    }
    ~RenderLoop()
    {
        Stop();
        host_.PresentFrame();
    }

private:
    void Run(UnityRenderingEvent event)
    {
        Microsoft::WRL::ComPtr<ID3D11Query> frameDone;
        const D3D11_QUERY_DESC description{D3D11_QUERY_EVENT, 0};
        if (FAILED(host_.Device()->CreateQuery(&description, frameDone.GetAddressOf())))
            throw std::runtime_error("no event query");
        ID3D11DeviceContext& context = *host_.ImmediateContext();
        const auto send = [this, event](int id) {
            event(id);
            Counter().Count();
        };
        Counter().Restart();
        while (!Stopping()) {
            for (int id : kFrameOrder)
                send(id);
            context.End(frameDone.Get());
            while (!Stopping() &&
                   context.GetData(frameDone.Get(), nullptr, 0, D3D11_ASYNC_GETDATA_DONOTFLUSH) == S_FALSE)
                send(kUnknownId[0]);
        }
    }

    PluginHost& host_;
};

// A game thread that calls a getter without pause.
class Poller : public BusySide {
public:
    explicit Poller(std::function<void()> getter)
    {
        Start(std::async(std::launch::async, [this, getter] {
            Counter().Restart();
            while (!Stopping()) {
                getter();
                Counter().Count();
            }
        }));
    }
    ~Poller() { Stop(); }
};

struct Contention {
    const char* call;
    const char* busyWith;
    const char* busyCalls;
    Windows idle{};
    Windows busy{};

    void Print() const
    {
        const double idleCost = Median(idle.costs);
        const double busyCost = Median(busy.costs);
        std::printf("%s: %.1f ns idle, %.1f ns (%.2fx) while %s", call, idleCost, busyCost, busyCost / idleCost,
                    busyWith);
        if (busy.overlapped.empty()) {
            std::printf("; no clean busy window\n");
            return;
        }
        std::printf("; %zu and %zu clean windows of %d; each clean busy window overlapped %ld to %ld %s\n",
                    idle.costs.size(), busy.costs.size(), idle.all,
                    *std::min_element(busy.overlapped.begin(), busy.overlapped.end()),
                    *std::max_element(busy.overlapped.begin(), busy.overlapped.end()), busyCalls);
    }
};

std::wstring Widened(const char* text)
{
    std::wstring wide(MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), static_cast<int>(wide.size()));
    wide.pop_back();
    return wide;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        CalibrateStall();
        PluginHost host;
        HostedPlugin& plugin = host.Load(argc > 1 ? Widened(argv[1]) : L"FrameTally.dll");
        FrameTallyClient client(plugin);
        const UnityRenderingEvent event = plugin.RenderEventFunc();
        RenderEventWindow(host, event, kFrameOrder); // warm-up

        const double empty = EventCost(host, EmptyRenderEvent, kUnknownId);
        std::printf("empty render-event callback: %.1f ns per event\n", empty);
        const struct {
            const char* name;
            double cost;
        } events[] = {
            {"statistics bracket 0/1", EventCost(host, event, kStatisticsBracket)},
            {"timing bracket 2/3", EventCost(host, event, kTimingBracket)},
            {"unknown id 9", EventCost(host, event, kUnknownId)},
        };
        for (const auto& e : events)
            std::printf("%-24s %.1f ns per event, %.0fx the empty callback\n", e.name, e.cost, e.cost / empty);

        Contention pipelineGetter{"GetLastPipelineData", "the render thread sends events", "events"};
        Contention timeGetter{"GetLastGpuFrameTime", "the render thread sends events", "events"};
        Contention eventUnderPipelinePolls{"render event, unknown id 9", "a game thread polls GetLastPipelineData",
                                           "calls"};
        Contention eventUnderTimePolls{"render event, unknown id 9", "a game thread polls GetLastGpuFrameTime",
                                       "calls"};
        // How much a second busy thread alone slows a render event on this machine.
        Contention control{"render event, unknown id 9", "a game thread works outside the plugin (control)",
                           "rounds of work"};
        const std::pair<Contention*, std::function<void()>> polled[] = {
            {&eventUnderPipelinePolls, client.GetLastPipelineData},
            {&eventUnderTimePolls, client.GetLastGpuFrameTime},
            {&control, Spin},
        };
        for (int block = 0; block < kBlocks; ++block) {
            for (int i = 0; i < kWindowsPerBlock; ++i) {
                pipelineGetter.idle.Add(GetterWindow(client.GetLastPipelineData));
                timeGetter.idle.Add(GetterWindow(client.GetLastGpuFrameTime));
            }
            {
                const RenderLoop renderLoop(host, event);
                for (int i = 0; i < kWindowsPerBlock; ++i) {
                    pipelineGetter.busy.Add(GetterWindow(client.GetLastPipelineData, &renderLoop.Calls()));
                    timeGetter.busy.Add(GetterWindow(client.GetLastGpuFrameTime, &renderLoop.Calls()));
                }
            }
            for (const auto& [contention, getter] : polled) {
                for (int i = 0; i < kWindowsPerBlock; ++i)
                    contention->idle.Add(RenderEventWindow(host, event, kUnknownId));
                const Poller poller(getter);
                for (int i = 0; i < kWindowsPerBlock; ++i)
                    contention->busy.Add(RenderEventWindow(host, event, kUnknownId, &poller.Calls()));
            }
        }
        std::printf("medians of the clean windows of %ld calls, idle and busy ones in alternating blocks:\n",
                    kWindowCalls);
        for (const Contention* contention :
             {&pipelineGetter, &timeGetter, &eventUnderPipelinePolls, &eventUnderTimePolls, &control})
            contention->Print();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "frame_tally_benchmark: %s\n", error.what());
        return 1;
    }
}
