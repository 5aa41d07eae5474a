#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "check_engine.h"
#include "checks/check_batch.h"
#include "tcp_sockets.h"

namespace korvane_pc {

// One direct check as the double-click's Check makes it.
struct DirectTarget {
    std::uint64_t row_id = 0;
    // The address cell read and written back, as the single check takes it.
    std::string host;
    // The port cell read as a whole number; nothing when it is not one.
    std::optional<std::int64_t> port;
};

DirectTarget direct_target(const CheckJob& job);

struct DirectSettings {
    std::size_t in_flight = 64;
    std::chrono::milliseconds address_timeout{std::chrono::seconds(5)};
    // Threads that resolve host names; 0: resolved on the engine's thread.
    std::size_t resolver_threads = 4;
    // Threads the connections are spread over, each with its share of
    // in_flight and no fewer than kFlightsPerThread of them.
    std::size_t threads = tcp::ConnectWaiter::best_threads();
    static constexpr std::size_t kFlightsPerThread = 64;
};

// Direct checks, many at once on non-blocking sockets that one thread
// multiplexes, or a few threads each with its share where the system's
// socket calls are too slow for one. A check resolves its host (an IP
// literal without a resolver, a name on the resolver threads), tries each
// address in turn with its own time-out, and is live when a connection
// opened and closed.
class DirectEngine final : public CheckEngine {
public:
    using Targets = std::function<DirectTarget(std::size_t index)>;

    DirectEngine(Targets targets, std::size_t count, const DirectSettings& settings);
    void run(ResultSink& sink, std::stop_token stop, StopBell& bell) override;

private:
    Targets targets_;
    std::size_t count_;
    DirectSettings settings_;
};

}  // namespace korvane_pc
