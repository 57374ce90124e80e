// Test seam: one call held at a seam until the test lets it go.
#include "call_park.h"

#include <chrono>
#include <stdexcept>

void CallPark::Arm()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Both flags are reset under the mutex, so a previous park's state cannot satisfy the next
    // WaitUntilParked or Hold.
    parked_ = false;
    released_ = false;
    armed_ = true;
}

void CallPark::Hold()
{
    // exchange(false) lets exactly one caller take an armed park; every other caller returns at
    // once without locking.
    if (!armed_.exchange(false))
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    parked_ = true;
    changed_.notify_all();
    // Wakes WaitUntilParked, then sleeps until Release sets released_.
    changed_.wait(lock, [this] { return released_; });
}

void CallPark::WaitUntilParked()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(30), [this] { return parked_; }))
        throw std::runtime_error("no call reached the seam");
}

void CallPark::Release()
{
    // Disarming first makes a call that has not yet reached Hold pass straight through.
    armed_ = false;
    const std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
}
