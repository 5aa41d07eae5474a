#include "checks/check_runner.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "checks/open_files.h"
#include "concurrency.h"
#include "direct_engine.h"
#include "proxy_engine.h"
#include "result_sink.h"
#include "service_engine.h"
#include "tcp_sockets.h"

namespace korvane_pc {

namespace {

using Clock = std::chrono::steady_clock;

// The places in the batch of the jobs of these kinds.
std::vector<std::uint32_t> jobs_of(const CheckBatch& batch, CheckKind kind, std::optional<CheckKind> also = {}) {
    std::vector<std::uint32_t> indices;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const CheckKind job = batch[i].kind;
        if (job == kind || job == also) indices.push_back(static_cast<std::uint32_t>(i));
    }
    return indices;
}

}  // namespace

struct CheckRunner::Batch {
    CheckBatch jobs;
    CheckCallbacks callbacks;
    CheckSettings settings;
    ServiceCalls service;
    std::stop_source stop;
    Clock::time_point started;
    StopBell bell;

    void end() {
        stop.request_stop();
        bell.ring();
    }
};

CheckRunner::CheckRunner(ServiceCalls service) : service_(std::move(service)) {}

CheckRunner::~CheckRunner() {
    stop();
    wait();
}

StartResult CheckRunner::start(CheckBatch batch, CheckCallbacks callbacks, const CheckSettings& settings) {
    const Clock::time_point started = Clock::now();
    {
        // The last batch's thread, ending after its finished callback: joined
        // without the lock, which that callback may want for stop().
        std::thread last;
        {
            const std::lock_guard lock(mutex_);
            if (running_ || thread_.get_id() == std::this_thread::get_id()) return StartResult::Busy;
            last = std::move(thread_);
        }
        if (last.joinable()) last.join();
    }
    const std::lock_guard lock(mutex_);
    // Another start may have come first meanwhile.
    if (running_ || thread_.joinable()) return StartResult::Busy;
    if (!service_.status) {
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (batch[i].kind == CheckKind::Service) {
                throw std::invalid_argument("CheckRunner: service checks need ServiceCalls::status");
            }
        }
    }
    auto run = std::make_shared<Batch>();
    run->jobs = std::move(batch);
    run->callbacks = std::move(callbacks);
    run->settings = settings;
    run->service = service_;
    run->started = started;
    // Set before the thread can end and clear it.
    running_ = true;
    try {
        thread_ = std::thread([this, run] { run_batch(*run); });
    } catch (...) {
        running_ = false;
        throw;
    }
    batch_ = run;
    return StartResult::Started;
}

void CheckRunner::stop() {
    const std::lock_guard lock(mutex_);
    if (batch_) batch_->end();
}

bool CheckRunner::running() const {
    const std::lock_guard lock(mutex_);
    return running_;
}

void CheckRunner::wait() {
    std::thread last;
    {
        const std::lock_guard lock(mutex_);
        last = std::move(thread_);
    }
    if (last.joinable()) last.join();
}

void CheckRunner::run_batch(Batch& batch) {
    const CheckBatch& jobs = batch.jobs;
    const std::stop_token stop = batch.stop.get_token();
    ResultSink sink(batch.callbacks.result, stop);
    const CheckSettings& settings = batch.settings;

    const auto direct = jobs_of(jobs, CheckKind::Direct);
    const auto service = jobs_of(jobs, CheckKind::Service);
    const auto through_proxy = jobs_of(jobs, CheckKind::ThroughProxy, CheckKind::DetectProtocol);
    // Never more at once than there are jobs of the kind, and at least one
    // where there are any.
    const auto at_once = [](std::size_t setting, std::size_t jobs) {
        return std::min(std::max<std::size_t>(setting, 1), jobs);
    };
    const Concurrency asked{at_once(settings.direct_in_flight, direct.size()),
                            at_once(settings.service_in_flight, service.size()),
                            at_once(settings.proxy_in_flight, through_proxy.size())};
    raise_open_file_limit();
    const ConcurrencyPlan plan = plan_concurrency(asked, tcp::free_descriptors());
    if (plan.reason && batch.callbacks.limited) {
        batch.callbacks.limited({asked, plan.used, *plan.reason});
    }

    std::vector<std::unique_ptr<CheckEngine>> engines;
    if (!direct.empty()) {
        engines.push_back(std::make_unique<DirectEngine>(
            [&jobs, &direct](std::size_t i) { return direct_target(jobs[direct[i]]); }, direct.size(),
            DirectSettings{plan.used.direct, settings.address_timeout}));
    }
    if (!service.empty()) {
        engines.push_back(std::make_unique<ServiceEngine>(
            [&jobs, &service](std::size_t i) { return service_target(jobs[service[i]]); }, service.size(),
            batch.service, plan.used.service));
    }
    if (!through_proxy.empty()) {
        engines.push_back(std::make_unique<ProxyEngine>(
            [&jobs, &through_proxy](std::size_t i) { return proxy_target(jobs[through_proxy[i]]); },
            through_proxy.size(),
            ProxyCheckSettings{settings.check_url, plan.used.proxy, settings.proxy_timeout, settings.ca_file}));
    }

    // An engine that breaks down (out of memory) ends the batch as stopped
    // rather than the program.
    const auto run_engine = [&](CheckEngine& engine) noexcept {
        try {
            engine.run(sink, stop, batch.bell);
        } catch (...) {
            batch.end();
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < engines.size(); ++i) {
        try {
            threads.emplace_back(run_engine, std::ref(*engines[i]));
        } catch (const std::system_error&) {
            run_engine(*engines[i]);
        }
    }
    if (!engines.empty()) run_engine(*engines.front());
    for (std::thread& thread : threads) thread.join();
    engines.clear();

    BatchSummary summary = sink.counts();
    summary.jobs = jobs.size();
    summary.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - batch.started);
    summary.unreached = summary.jobs - summary.reached;
    summary.stopped = summary.unreached > 0;
    summary.in_flight = plan.used;
    {
        const std::lock_guard lock(mutex_);
        running_ = false;
        // Its rows are not kept until the next batch.
        batch_.reset();
    }
    if (batch.callbacks.finished) batch.callbacks.finished(summary);
}

}  // namespace korvane_pc
