#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace korvane_pc {

enum class CheckOutcome : std::uint8_t {
    Live,
    Dead,
    // The service call failed: the row's liveness is not known.
    Failed,
};

// The result of one row's check.
struct CheckResult {
    std::uint64_t row_id = 0;
    CheckOutcome outcome = CheckOutcome::Dead;
    // Whole milliseconds: to the successful connect of a direct check; the
    // round trip of an answered service call; the whole transfer of a live
    // check through the proxy. Nothing otherwise.
    std::optional<std::int64_t> latency_ms;
    // The address the proxy goes out from, where a check learns it.
    std::string exit_ip;
    // Why the row is dead or failed; empty when live. Never holds the row's
    // credentials.
    std::string error;
};

// How a batch ended.
struct BatchSummary {
    std::size_t jobs = 0;
    std::size_t live = 0;
    std::size_t dead = 0;
    std::size_t failed = 0;
    std::chrono::milliseconds elapsed{0};
    // Stopped before every row had its result.
    bool stopped = false;
};

}  // namespace korvane_pc
