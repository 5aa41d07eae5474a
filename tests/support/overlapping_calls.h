#pragma once

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "system_proxy/direct_route_guard.h"
#include "tests/support/count_down.h"

namespace korvane::testing {

// Service calls on threads of their own, each inside the direct route guard
// until the test lets it go. Made once every call is inside.
class OverlappingCalls {
public:
    OverlappingCalls(DirectRouteGuard& guard, int count) : inside_(count) {
        for (int i = 0; i < count; ++i) {
            auto& call = *calls_.emplace_back(std::make_unique<Call>());
            call.thread = std::thread([this, &guard, &call] {
                guard.run([&] {
                    inside_.count_down();
                    call.end.wait();
                });
            });
        }
        inside_.wait();
    }
    OverlappingCalls(const OverlappingCalls&) = delete;
    OverlappingCalls& operator=(const OverlappingCalls&) = delete;
    // Lets the calls still inside end, in the order they began.
    ~OverlappingCalls() {
        for (std::size_t i = 0; i < calls_.size(); ++i) end(i);
    }

    // Lets call i end, and waits until it has.
    void end(std::size_t i) {
        Call& call = *calls_.at(i);
        if (!call.thread.joinable()) return;
        call.end.count_down();
        call.thread.join();
    }

private:
    struct Call {
        CountDown end{1};
        std::thread thread;
    };
    CountDown inside_;
    std::vector<std::unique_ptr<Call>> calls_;
};

}  // namespace korvane::testing
