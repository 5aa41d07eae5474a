// The bulk check runner alone, no window: a batch of direct checks on
// 127.0.0.1, half to a listening port and half to a refused one, at the
// default concurrency, from start to the finished callback; the memory a
// running batch of ten times as many rows takes; and a batch of checks
// through one local tinyproxy to the local test service.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "bench/loopback_port.h"
#include "checks/check_runner.h"
#include "tests/support/local_proxies.h"
#include "tools/local_service/local_service.h"

namespace {

using korvane::bench::LoopbackPort;
using korvane_pc::BatchSummary;
using korvane_pc::CheckBatch;
using korvane_pc::CheckJob;
using korvane_pc::CheckRunner;
using Clock = std::chrono::steady_clock;

// Rows of the timed batch.
int g_rows = 10000;
// Rows of the batch through the proxy.
int g_proxy_rows = 2000;

// Rows alternating between the two ports; every `every`-th one listens.
CheckBatch direct_rows(int rows, int every, const LoopbackPort& listening, const LoopbackPort& refused) {
    const std::string open = listening.port();
    const std::string closed = refused.port();
    CheckBatch batch;
    batch.reserve(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        CheckJob job;
        job.row_id = static_cast<std::uint64_t>(i);
        job.address = "127.0.0.1";
        job.port = i % every == 0 ? open : closed;
        job.order_id = "MANUAL";
        batch.add(job);
    }
    return batch;
}

// Runs one batch to its end; on_result sees every result.
BatchSummary run_batch(CheckRunner& runner, CheckBatch batch, const std::function<void()>& on_result = {},
                       const korvane_pc::CheckSettings& settings = {}) {
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<BatchSummary> summary;
    korvane_pc::CheckCallbacks callbacks{[&](const korvane_pc::CheckResult&) {
                                             if (on_result) on_result();
                                         },
                                         [&](const BatchSummary& done) {
                                             const std::lock_guard lock(mutex);
                                             summary = done;
                                             finished.notify_all();
                                         }};
    if (runner.start(std::move(batch), callbacks, settings) != korvane_pc::StartResult::Started) {
        throw std::runtime_error("the runner is busy");
    }
    {
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return summary.has_value(); });
    }
    runner.wait();
    return *summary;
}

void BM_DirectBatch(benchmark::State& state) {
    const LoopbackPort listening(true);
    const LoopbackPort refused(false);
    const CheckBatch batch = direct_rows(g_rows, 2, listening, refused);
    CheckRunner runner;
    for (auto _ : state) {
        CheckBatch copy = batch;
        const Clock::time_point started = Clock::now();
        const BatchSummary summary = run_batch(runner, std::move(copy));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
        if (summary.live + summary.dead != static_cast<std::size_t>(g_rows) ||
            summary.live != static_cast<std::size_t>((g_rows + 1) / 2)) {
            state.SkipWithError(
                ("live " + std::to_string(summary.live) + ", dead " + std::to_string(summary.dead)).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * g_rows);
}

// Resident memory while a batch runs, above what the process held before
// the batch was made: its rows, its threads and its sockets.
void BM_RunningBatchMemory(benchmark::State& state) {
    const int rows = g_rows * 10;
    const LoopbackPort listening(true);
    const LoopbackPort refused(false);
    for (auto _ : state) {
        const std::size_t before = korvane::bench::resident_bytes();
        std::size_t peak = before;
        std::size_t seen = 0;
        CheckRunner runner;
        run_batch(runner, direct_rows(rows, 100, listening, refused), [&] {
            if (++seen % 1000 == 0) peak = std::max(peak, korvane::bench::resident_bytes());
        });
        state.counters["above_before_MB"] = static_cast<double>(peak - before) / (1024.0 * 1024.0);
    }
}

// Every row through the same tinyproxy, with its account, to the local
// service answering the caller's address: at the default concurrency.
void BM_ThroughProxy(benchmark::State& state) {
    const std::string user = "bench-user";
    const std::string password = "bench.pass";
    const auto proxy = korvane::testing::ProxyProcess::tinyproxy(user, password);
    korvane::local_service::LocalService service;
    service.answer_with(korvane::local_service::Answer::text("127.0.0.1", "text/plain"));
    const std::string port = std::to_string(proxy->port());
    CheckBatch batch;
    batch.reserve(static_cast<std::size_t>(g_proxy_rows));
    for (int i = 0; i < g_proxy_rows; ++i) {
        CheckJob job;
        job.row_id = static_cast<std::uint64_t>(i);
        job.kind = korvane_pc::CheckKind::ThroughProxy;
        job.protocol = "http";
        job.address = "127.0.0.1";
        job.port = port;
        job.user = user;
        job.password = password;
        job.order_id = "MANUAL";
        batch.add(job);
    }
    korvane_pc::CheckSettings settings;
    settings.check_url = service.base_url() + "/ip";
    CheckRunner runner;
    for (auto _ : state) {
        CheckBatch copy = batch;
        const Clock::time_point started = Clock::now();
        const BatchSummary summary = run_batch(runner, std::move(copy), {}, settings);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
        if (summary.live != static_cast<std::size_t>(g_proxy_rows)) {
            state.SkipWithError(("live " + std::to_string(summary.live) + " of " + std::to_string(g_proxy_rows) +
                                 ", dead " + std::to_string(summary.dead))
                                    .c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * g_proxy_rows);
}

}  // namespace

int main(int argc, char** argv) {
    // --rows=N (100,000 unless given): the rows of the memory batch; the
    // timed batch has a tenth of them, the batch through the proxy a fiftieth.
    const int rows = korvane::bench::take_rows_option(argc, argv);
    g_rows = std::max(rows / 10, 2);
    g_proxy_rows = std::max(rows / 50, 2);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RegisterBenchmark("BM_DirectBatch", BM_DirectBatch)
        ->Arg(g_rows)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark("BM_RunningBatchMemory", BM_RunningBatchMemory)
        ->Arg(static_cast<std::int64_t>(g_rows) * 10)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("BM_ThroughProxy", BM_ThroughProxy)
        ->Arg(g_proxy_rows)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
