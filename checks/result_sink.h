#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>

#include "checks/check_result.h"

namespace korvane_pc {

// Where the engines of a batch hand their results: one at a time, counted,
// and none once the batch is stopped.
class ResultSink {
public:
    using Deliver = std::function<void(const CheckResult&)>;

    ResultSink(Deliver deliver, std::stop_token stop) : deliver_(std::move(deliver)), stop_(std::move(stop)) {}

    // Stamps the result with the time, unless it has one.
    void report(CheckResult result);
    // The results handed on so far, counted into a summary.
    BatchSummary counts() const;

private:
    Deliver deliver_;
    std::stop_token stop_;
    mutable std::mutex mutex_;
    BatchSummary counts_;
};

// Whole milliseconds of a duration, rounded to the nearest.
std::int64_t whole_milliseconds(std::chrono::steady_clock::duration duration);

}  // namespace korvane_pc
