// Test seam: a place where one call of a plugin's is held until the test lets it go, so that the test
// knows the call is inside the plugin while it does something else.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

class CallPark {
public:
    // The next call that reaches Hold parks there; later calls pass.
    void Arm();
    // Called by the seam on the calling thread: parks when armed, else returns at once.
    void Hold();
    // Returns once a call has parked; throws std::runtime_error when none has within 30 s.
    void WaitUntilParked();
    // Lets the parked call go on, or the next one pass, should none have parked yet.
    void Release();

private:
    std::atomic<bool> armed_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool parked_ = false;
    bool released_ = false;
};
