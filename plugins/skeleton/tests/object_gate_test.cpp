// The renderer object's gate on its own: uses side by side, a change alone, and a change that sleeps while
// it waits for the uses in progress to leave.
#include "device_change_scenarios.h"
#include "hardware_device.h"
#include "object_gate.h"
#include "thread_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Long enough for any thread that can go on to have done so, unless a wake was lost.
constexpr auto kWakeBound = 20s;

// Threads that each hold a use of the gate until they are let go.
class HeldUses {
public:
    HeldUses(ObjectGate& gate, int count) : leave_(count)
    {
        for (std::promise<void>& leave : leave_) {
            threads_.emplace_back([this, &gate, left = leave.get_future()] {
                const std::size_t counter = gate.EnterShared();
                {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    ++entered_;
                }
                entered_changed_.notify_all();
                left.wait();
                gate.LeaveShared(counter);
            });
        }
    }

    ~HeldUses()
    {
        for (std::size_t i = released_; i < leave_.size(); ++i)
            leave_[i].set_value();
        for (std::thread& thread : threads_)
            thread.join();
    }

    bool AllEnteredWithin(std::chrono::seconds bound)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return entered_changed_.wait_for(lock, bound, [this] { return entered_ == leave_.size(); });
    }

    // Lets every use but the last `kept` go.
    void ReleaseAllBut(std::size_t kept)
    {
        for (; released_ + kept < leave_.size(); ++released_)
            leave_[released_].set_value();
    }

private:
    std::vector<std::promise<void>> leave_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable entered_changed_;
    std::size_t entered_ = 0;
    std::size_t released_ = 0;
};

// One change, made on a thread of its own, whose processor time the test can read.
class ChangeOnItsOwnThread {
public:
    explicit ChangeOnItsOwnThread(ObjectGate& gate)
    {
        std::promise<DWORD> id;
        done_ = std::async(std::launch::async, [&gate, &id] {
            id.set_value(GetCurrentThreadId());
            gate.EnterExclusive();
            gate.LeaveExclusive();
        });
        thread_.reset(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id.get_future().get()));
    }

    bool EndsWithin(std::chrono::milliseconds bound) { return done_.wait_for(bound) == std::future_status::ready; }
    std::chrono::nanoseconds ProcessorTime() const { return ThreadProcessorTime(thread_.get()); }

private:
    std::future<void> done_;
    OwnedHandle thread_;
};

} // namespace

TEST(ObjectGate, ChangeSleepsUntilTheLastOfManyUsesHasLeft)
{
    ObjectGate gate;
    // More threads than the gate has counters, so that some of them share one.
    HeldUses uses(gate, 100);
    ASSERT_TRUE(uses.AllEnteredWithin(kWakeBound)) << "uses waited for each other";

    ChangeOnItsOwnThread change(gate);
    const std::chrono::nanoseconds busyBefore = change.ProcessorTime();
    EXPECT_FALSE(change.EndsWithin(kMustWaitWatch)) << "the change went on while uses were in progress";
    const Milliseconds busy = change.ProcessorTime() - busyBefore;
    EXPECT_LT(busy, kAsleepAtMost) << "the waiting change used " << busy.count() << " ms of processor time";
    uses.ReleaseAllBut(1);
    EXPECT_FALSE(change.EndsWithin(kMustWaitWatch)) << "the change went on while one use was left";
    uses.ReleaseAllBut(0);
    EXPECT_TRUE(change.EndsWithin(kWakeBound)) << "the last use to leave did not wake the change";
}

TEST(ObjectGate, UseThatArrivesDuringAChangeWaitsForItsEnd)
{
    ObjectGate gate;
    int object = 1;
    gate.EnterExclusive();
    std::future<int> use = std::async(std::launch::async, [&] {
        const std::size_t counter = gate.EnterShared();
        const int seen = object;
        gate.LeaveShared(counter);
        return seen;
    });
    EXPECT_TRUE(use.wait_for(kMustWaitWatch) == std::future_status::timeout) << "a use went on during the change";
    object = 2;
    gate.LeaveExclusive();
    EXPECT_EQ(use.get(), 2) << "the use saw the object as it was before the change";
}

// Uses on four threads without pause while changes come one after another: no use sees a change half made,
// and no change waits for ever for a wake that was lost.
TEST(ObjectGate, ChangesAmongBusyUsesNeitherMeetThemNorHang)
{
    ObjectGate gate;
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    std::atomic<bool> stop{false};
    std::atomic<long> uses{0};
    std::atomic<long> halfMade{0};
    std::vector<std::thread> users;
    for (int i = 0; i < 4; ++i) {
        users.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                const std::size_t counter = gate.EnterShared();
                const int seenFirst = first.load(std::memory_order_relaxed);
                std::this_thread::yield();
                if (second.load(std::memory_order_relaxed) != seenFirst)
                    ++halfMade;
                ++uses;
                gate.LeaveShared(counter);
            }
        });
    }
    std::promise<void> changesEnded;
    std::thread changes([&] {
        for (int i = 1; i <= 2000; ++i) {
            gate.EnterExclusive();
            first.store(i, std::memory_order_relaxed);
            std::this_thread::yield();
            second.store(i, std::memory_order_relaxed);
            gate.LeaveExclusive();
        }
        changesEnded.set_value();
    });
    if (changesEnded.get_future().wait_for(60s) != std::future_status::ready) {
        // Threads blocked in the gate for ever cannot be unwound: the failure ends the process.
        std::fprintf(stderr, "ObjectGate: a change never ended\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    stop = true;
    changes.join();
    for (std::thread& user : users)
        user.join();
    EXPECT_EQ(halfMade.load(), 0);
    EXPECT_GT(uses.load(), 0);
}
