#include "result_sink.h"

namespace korvane_pc {

void ResultSink::report(CheckResult result) {
    if (result.checked_at == std::chrono::system_clock::time_point{})
        result.checked_at = std::chrono::system_clock::now();
    const std::lock_guard lock(mutex_);
    if (stop_.stop_requested()) return;
    ++counts_.reached;
    switch (result.outcome) {
    case CheckOutcome::Live: ++counts_.live; break;
    case CheckOutcome::Dead: ++counts_.dead; break;
    case CheckOutcome::Failed: ++counts_.failed; break;
    }
    if (deliver_) deliver_(result);
}

BatchSummary ResultSink::counts() const {
    const std::lock_guard lock(mutex_);
    return counts_;
}

std::int64_t whole_milliseconds(std::chrono::steady_clock::duration duration) {
    // A tie goes to the even number: 2.5 ms gives 2.
    return std::chrono::round<std::chrono::milliseconds>(duration).count();
}

}  // namespace korvane_pc
