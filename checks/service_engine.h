#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "check_engine.h"
#include "checks/check_batch.h"
#include "checks/check_runner.h"
#include "common/json_value.h"

namespace korvane_pc {

// One service check: the order id and port cells as read, as the
// double-click's Check hands them to status_proxy.
struct ServiceTarget {
    std::uint64_t row_id = 0;
    korvane::Json order_id;
    korvane::Json port;
};

ServiceTarget service_target(const CheckJob& job);

// Service checks on a few worker threads of their own, each call through
// ServiceCalls::status; the direct route is held for as long as they run.
class ServiceEngine final : public CheckEngine {
public:
    // Called from several workers at once.
    using Targets = std::function<ServiceTarget(std::size_t index)>;

    ServiceEngine(Targets targets, std::size_t count, ServiceCalls calls, std::size_t in_flight);
    void run(ResultSink& sink, std::stop_token stop, StopBell& bell) override;

private:
    void work(ResultSink& sink, const std::stop_token& stop);

    Targets targets_;
    std::size_t count_;
    ServiceCalls calls_;
    std::size_t in_flight_;
    std::atomic<std::size_t> next_{0};
};

}  // namespace korvane_pc
