#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace korvane::testing {

// A one-shot count that threads wait on until it reaches zero: std::latch's
// use, on a mutex and a condition variable. MinGW's libstdc++ 12 builds
// std::latch, the semaphores and atomic waits on a spin-then-sleep without a
// futex that loses wake-ups, so nothing the Windows build compiles uses them.
class CountDown {
public:
    explicit CountDown(std::ptrdiff_t count) : count_(count) {}
    CountDown(const CountDown&) = delete;
    CountDown& operator=(const CountDown&) = delete;

    void count_down() {
        // Notified under the lock: a waiter may destroy this once it sees zero.
        const std::lock_guard lock(mutex_);
        if (count_ > 0 && --count_ == 0) reached_zero_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        reached_zero_.wait(lock, [this] { return count_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable reached_zero_;
    std::ptrdiff_t count_;
};

}  // namespace korvane::testing
