// FrameTally's query rings against a scripted device whose query results the test controls.
#include "debug_output_capture.h"
#include "frame_tally_client.h"
#include "scripted_d3d11.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Selects which of the two result queues DrainFrames reads.
enum Ring { kPipelineRing, kTimingRing };

// Creation order per slot: pipeline statistics, begin timestamp, end timestamp, disjoint.
ScriptedQuery* PipelineQuery(int slot) { return scripted_query(4 * slot); }
// Each Initialize creates queries in the order 4*slot + k, so the second device's queries start at
// index 20.
ScriptedQuery* EndTimestampQuery(int slot) { return scripted_query(4 * slot + 2); }
ScriptedQuery* DisjointQuery(int slot) { return scripted_query(4 * slot + 3); }

// The engine and the game around FrameTally, with the scripted device in place of the GPU.
class ScriptedTally {
public:
    // Members initialize in declaration order, so Reset clears the scripted device and sets its
    // failure mask before Load creates any query.
    ScriptedTally(std::uint64_t failingCreations = 0)
        : device_(Reset(failingCreations)), host_(HostOptions{kUnityGfxRendererD3D11, device_}),
          plugin_(host_.Load(L"FrameTally.dll")), client_(plugin_)
    {
    }

    void Events(std::initializer_list<int> ids)
    {
        for (int id : ids)
            plugin_.IssueRenderEvent(id);
    }

    // Frame f brackets both measurements: its statistics carry 1000 f + f vertices, its GPU time is f ms.
    void Frame(int f)
    {
        // The clock reads 1000 f at the begins and 1000 f + f at the ends. DrainFrames recovers f
        // from IAVertices / 1000 and from seconds * 1000.
        scripted_clock = 1000 * static_cast<std::uint64_t>(f);
        Events({0, 2});
        scripted_clock += f;
        Events({3, 1});
    }

    // The frame numbers of every queued result of a ring, oldest first.
    std::vector<int> DrainFrames(Ring ring) const
    {
        std::vector<int> frames;
        if (ring == kPipelineRing) {
            for (const PipelineData& data : client_.DrainPipelineData())
                frames.push_back(static_cast<int>(data.IAVertices / 1000));
        } else {
            for (double seconds : client_.DrainGpuFrameTimes())
                frames.push_back(static_cast<int>(std::lround(seconds * 1000)));
        }
        return frames;
    }

    // The Begin, End and GetData calls since call number `from`, as "B0 E1 G3" by query creation index.
    static std::string CallLog(int from)
    {
        std::string log;
        for (int i = from; i < scripted_call_count(); ++i) {
            const ScriptedCall call = scripted_call(i);
            // Each call is its operation letter followed by the creation index of its query.
            log += (log.empty() ? "" : " ") + std::string(1, call.operation) + std::to_string(call.creationIndex);
        }
        return log;
    }

    PluginHost& Host() { return host_; }
    const FrameTallyClient& Client() const { return client_; }

private:
    static ID3D11Device* Reset(std::uint64_t failingCreations)
    {
        auto* device = static_cast<ID3D11Device*>(scripted_reset());
        // The value is a bitmask over creation indices: bit n fails the n-th query created.
        scripted_failing_creations = failingCreations;
        return device;
    }

    ID3D11Device* device_;
    PluginHost host_;
    HostedPlugin& plugin_;
    FrameTallyClient client_;
};

} // namespace

// Slot 0 holds frame 1 and is tried at the begins of frames 2 to 5; frame 5's begin wraps onto
// slot 0 and gives it up.
TEST(FrameTallyRings, ResultIsTriedAtTheNextFourBeginsThenGivenUp)
{
    struct Case {
        const char* name;
        // readyAtTry k makes slot 0 ready just before frame k + 1's begin, which is its k-th try.
        int readyAtTry; // 0: never
        std::vector<int> frames;
    };
    // Trace for ready at the second try: frame 3's begin reads frame 1, and frames 4 to 6 read 2
    // to 4, one a begin. Frame 5 is still awaited when the test drains. Never ready: frame 5's
    // begin gives up slot 0 and frame 6's reads frame 2.
    const Case cases[] = {
        {"ready at the first try", 1, {1, 2, 3, 4, 5}},
        {"ready at the second try", 2, {1, 2, 3, 4}},
        {"ready at the fourth try", 4, {1, 2}},
        {"never ready: given up, never read twice", 0, {2}},
    };
    for (Ring ring : {kPipelineRing, kTimingRing}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (ring == kPipelineRing ? ", pipeline ring" : ", timing ring"));
            ScriptedTally tally;
            ScriptedQuery* awaited = ring == kPipelineRing ? PipelineQuery(0) : DisjointQuery(0);
            // Only slot 0's readiness query is held back; every other slot reads at its first try.
            awaited->getDataResult = S_FALSE;
            tally.Frame(1);
            // Frame 1's begin reads nothing, because the ring starts with no awaited slot.
            EXPECT_FALSE(tally.Client().GetLastPipelineData().valid);
            EXPECT_EQ(tally.Client().GetLastGpuFrameTime(), -1.0);
            for (int f = 2; f <= 6; ++f) {
                if (f - 1 == c.readyAtTry)
                    awaited->getDataResult = S_OK;
                tally.Frame(f);
            }
            EXPECT_EQ(tally.DrainFrames(ring), c.frames);
        }
    }
}

// The begins of frames 2 to 12 read frames 1 to 11. The pushes of 8 to 11 each drop the oldest,
// leaving 5 to 11.
TEST(FrameTallyRings, UnreadQueuesKeepTheSevenNewestOldestFirst)
{
    ScriptedTally tally;
    for (int f = 1; f <= 12; ++f)
        tally.Frame(f);
    // Frames 1 to 11 were read; the eighth and later pushes dropped the oldest.
    EXPECT_EQ(tally.DrainFrames(kPipelineRing), (std::vector<int>{5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(tally.DrainFrames(kTimingRing), (std::vector<int>{5, 6, 7, 8, 9, 10, 11}));
}

TEST(FrameTallyRings, DisjointOrUnreadableTimestampsGiveExactlyZero)
{
    ScriptedTally tally;
    // With 1000 ticks a second, frame f's span of f ticks is f ms.
    scripted_frequency = 1000;
    tally.Frame(1);
    scripted_disjoint = 1;
    tally.Frame(2);
    scripted_disjoint = 0;
    // Frame 3 uses slot 2, so its end timestamp is unreadable and its time is 0.
    EndTimestampQuery(2)->getDataResult = DXGI_ERROR_DEVICE_REMOVED;
    tally.Frame(3);
    tally.Frame(4);
    tally.Frame(5);
    const std::vector<double> times = tally.Client().DrainGpuFrameTimes();
    // Four times, not five: frame 5 is not read, because no later begin follows it.
    ASSERT_EQ(times.size(), 4u);
    EXPECT_DOUBLE_EQ(times[0], 0.001);
    EXPECT_EQ(times[1], 0.0);
    EXPECT_EQ(times[2], 0.0);
    EXPECT_DOUBLE_EQ(times[3], 0.004);
}

TEST(FrameTallyRings, BracketsCallTheQueriesInOrder)
{
    struct Case {
        const char* name;
        std::vector<int> events;
        const char* calls;
    };
    const Case cases[] = {
        {"order 0, 2, 3, 1 measures both", {0, 2, 3, 1}, "B0 B3 E1 E2 E3 E0"},
        {"ends without begins", {1, 3}, ""},
        {"repeated end of statistics", {0, 1, 1}, "B0 E0"},
        {"repeated end of timing", {2, 3, 3}, "B3 E1 E2 E3"},
        {"second begin reads the first slot", {0, 1, 0, 1}, "B0 E0 G0 B4 E4"},
        {"second timing begin reads disjoint then timestamps", {2, 3, 2, 3}, "B3 E1 E2 E3 G3 G1 G2 B7 E5 E6 E7"},
        {"other ids", {4, -1, 1000}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTally tally;
        // Baselines are taken after construction, so only the events below are counted.
        const int contextGets = scripted_context_gets();
        const int contextReleases = scripted_context_releases();
        for (int id : c.events)
            tally.Events({id});
        EXPECT_EQ(ScriptedTally::CallLog(0), c.calls);
        // Every event takes the immediate context once and releases it.
        EXPECT_EQ(scripted_context_gets() - contextGets, static_cast<int>(c.events.size()));
        EXPECT_EQ(scripted_context_releases() - contextReleases, static_cast<int>(c.events.size()));
    }
}

TEST(FrameTallyRings, FailedQueryCreationWritesOneLineEachAndGoesOn)
{
    DebugOutputCapture debug;
    // Slot 0's statistics and begin timestamp, slot 1's disjoint query.
    ScriptedTally tally((1u << 0) | (1u << 1) | (1u << 7));
    EXPECT_EQ(debug.Text(), "Failed to create pipeline stats query interface.\n"
                            "Failed to create timestamp query interface.\n"
                            "Failed to create timestamp disjoint query interface.\n");
    // Creation goes on after each failure, so all 20 creations are attempted.
    EXPECT_EQ(scripted_query_count(), 20);
    for (int f = 1; f <= 7; ++f)
        tally.Frame(f);
    // Null slots are skipped: slot 0 of statistics and slot 1 of timing are given up unread; slot 0 of
    // timing has no begin timestamp, so its frame time is 0.
    EXPECT_EQ(tally.DrainFrames(kPipelineRing), (std::vector<int>{2, 3}));
    // Timing read slot 0 at frame 2 (0.0, with no begin timestamp). Slot 1 is then never ready and
    // is given up only at frame 6, so frame 7 reads frame 3.
    EXPECT_EQ(tally.Client().DrainGpuFrameTimes(), (std::vector<double>{0.0, 0.003}));
}

TEST(FrameTallyRings, ResetEventsChangeNothingShutdownReleasesAndInitializeStartsFresh)
{
    ScriptedTally tally;
    for (int f = 1; f <= 3; ++f)
        tally.Frame(f);
    tally.Host().SendDeviceEvent(kUnityGfxDeviceEventBeforeReset);
    tally.Host().SendDeviceEvent(kUnityGfxDeviceEventAfterReset);
    // Reset events create no queries.
    EXPECT_EQ(scripted_query_count(), 20);
    tally.Frame(4);
    // Frame 4's begin reads frame 3; queues and rings came through the reset untouched.
    EXPECT_EQ(tally.DrainFrames(kPipelineRing), (std::vector<int>{1, 2, 3}));

    tally.Frame(5);
    tally.Host().SendDeviceEvent(kUnityGfxDeviceEventShutdown);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(scripted_query(i)->references, 0) << "query " << i;
    // Frame 4's result, read at frame 5's begin, is no longer returned after Shutdown.
    EXPECT_FALSE(tally.Client().GetLastPipelineData().valid);
    EXPECT_EQ(tally.Client().GetLastGpuFrameTime(), -1.0);
    const int callsBefore = scripted_call_count();
    tally.Events({0, 1, 2, 3});
    // Events after Shutdown reach no query at all.
    EXPECT_EQ(ScriptedTally::CallLog(callsBefore), "");

    tally.Host().SendDeviceEvent(kUnityGfxDeviceEventInitialize);
    EXPECT_EQ(scripted_query_count(), 40);
    EXPECT_FALSE(tally.Client().GetLastPipelineData().valid);
    EXPECT_EQ(tally.Client().GetLastGpuFrameTime(), -1.0);
    const int callsAfter = scripted_call_count();
    tally.Events({0, 1});
    // A fresh ring: slot 0 of the new queries, and nothing read at the first begin.
    EXPECT_EQ(ScriptedTally::CallLog(callsAfter), "B20 E20");
}

TEST(FrameTallySkeleton, SecondInitializeRetiresTheEarlierObject)
{
    ScriptedTally tally;
    tally.Frame(1);
    tally.Frame(2);
    // A second Initialize without Shutdown must release the first 20 queries and drop the queued
    // frame 1 result.
    tally.Host().SendDeviceEvent(kUnityGfxDeviceEventInitialize);
    EXPECT_EQ(scripted_query_count(), 40);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(scripted_query(i)->references, 0) << "query " << i;
    EXPECT_FALSE(tally.Client().GetLastPipelineData().valid);
}

TEST(FrameTallySkeleton, NoDeviceFromTheEngineGivesNoObject)
{
    // With no device from the engine, events and getters must do nothing and report empty.
    PluginHost host(HostOptions{kUnityGfxRendererD3D11, nullptr});
    HostedPlugin& plugin = host.Load(L"FrameTally.dll");
    FrameTallyClient client(plugin);
    for (int id : {0, 2, 3, 1, 0})
        plugin.IssueRenderEvent(id);
    EXPECT_FALSE(client.GetLastPipelineData().valid);
    EXPECT_EQ(client.GetLastGpuFrameTime(), -1.0);
}
