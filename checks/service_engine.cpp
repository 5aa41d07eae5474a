#include "service_engine.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "checks/cell_value.h"
#include "checks/liveness.h"
#include "client/korvane_error.h"

namespace korvane_pc {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

ServiceTarget service_target(const CheckJob& job) {
    return {job.row_id, to_json(read_cell(job.order_id)), to_json(read_cell(job.port))};
}

ServiceEngine::ServiceEngine(Targets targets, std::size_t count, ServiceCalls calls, std::size_t in_flight)
    : targets_(std::move(targets)),
      count_(count),
      calls_(std::move(calls)),
      in_flight_(std::max<std::size_t>(in_flight, 1)) {}

void ServiceEngine::run(ResultSink& sink, std::stop_token stop, StopBell& /*bell*/) {
    if (count_ == 0) return;
    std::shared_ptr<void> direct_route;
    if (calls_.hold_direct_route) {
        try {
            direct_route = calls_.hold_direct_route();
        } catch (...) {
            // Only a help: each call still goes direct through the client.
        }
    }
    std::vector<std::thread> workers;
    const std::size_t threads = std::min(in_flight_, count_);
    try {
        for (std::size_t i = 1; i < threads; ++i) workers.emplace_back([&] { work(sink, stop); });
    } catch (const std::system_error&) {
        // Fewer workers than asked for do the same work.
    }
    work(sink, stop);
    for (std::thread& worker : workers) worker.join();
}

void ServiceEngine::work(ResultSink& sink, const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        const std::size_t index = next_.fetch_add(1);
        if (index >= count_) return;
        const ServiceTarget target = targets_(index);
        CheckResult result{target.row_id, CheckOutcome::Failed, std::nullopt, {}, {}, CheckKind::Service};
        const Clock::time_point started = Clock::now();
        try {
            const korvane::Json answer = calls_.status(target.order_id, target.port, stop);
            result.latency_ms = whole_milliseconds(Clock::now() - started);
            result.outcome = is_live_answer(answer) ? CheckOutcome::Live : CheckOutcome::Dead;
        } catch (const korvane_client::KorvaneError& error) {
            // what() would end at a NUL of a quoted answer.
            result.error = error.message();
        } catch (const std::exception& error) {
            result.error = error.what();
        } catch (...) {
            result.error = "lỗi không rõ";
        }
        sink.report(result);
    }
}

}  // namespace korvane_pc
