// The bulk check runner alone, no window: a batch of direct checks on
// 127.0.0.1, half to a listening port and half to a refused one, at the
// default concurrency, from start to the finished callback; the same with a
// third of the rows hanging on a full listener (1 s time-out), at the
// default concurrency and at 5,000 at once; the memory a running batch of
// ten times as many rows takes; and batches of checks through one local
// tinyproxy to the local test service, over http and to an https check URL
// verified against the system's authorities.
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

using korvane::bench::HangingLoopbackPort;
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
// Rows of the batches with hanging targets, and of the https batch.
int g_hanging_rows = 30000;
int g_https_rows = 300;

// Direct checks of `rows` rows on 127.0.0.1, row i to the port port_of(i).
template <class PortOf>
CheckBatch loopback_rows(int rows, const PortOf& port_of) {
    CheckBatch batch;
    batch.reserve(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        CheckJob job;
        job.row_id = static_cast<std::uint64_t>(i);
        job.address = "127.0.0.1";
        job.port = port_of(i);
        job.order_id = "MANUAL";
        batch.add(job);
    }
    return batch;
}

// Rows alternating between the two ports; every `every`-th one listens.
CheckBatch direct_rows(int rows, int every, const LoopbackPort& listening, const LoopbackPort& refused) {
    const std::string open = listening.port();
    const std::string closed = refused.port();
    return loopback_rows(rows, [&](int i) -> const std::string& { return i % every == 0 ? open : closed; });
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

// Times each iteration's batch, from its start to its finished callback;
// an iteration whose rows did not come out `live` Live and the rest Dead
// ends the benchmark with an error.
void time_batches(benchmark::State& state, const CheckBatch& batch, std::size_t live,
                  const korvane_pc::CheckSettings& settings = {}) {
    CheckRunner runner;
    for (auto _ : state) {
        CheckBatch copy = batch;
        const Clock::time_point started = Clock::now();
        const BatchSummary summary = run_batch(runner, std::move(copy), {}, settings);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
        if (summary.live != live || summary.dead != batch.size() - live) {
            state.SkipWithError(("live " + std::to_string(summary.live) + ", dead " +
                                 std::to_string(summary.dead) + " of " + std::to_string(batch.size()))
                                    .c_str());
            break;
        }
        state.counters["in_flight"] = static_cast<double>(summary.in_flight.direct + summary.in_flight.proxy);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(batch.size()));
}

void BM_DirectBatch(benchmark::State& state) {
    const LoopbackPort listening(true);
    const LoopbackPort refused(false);
    time_batches(state, direct_rows(g_rows, 2, listening, refused), static_cast<std::size_t>((g_rows + 1) / 2));
}

// A third of the rows listen, a third are refused, a third hang, in turn.
CheckBatch thirds(int rows, const LoopbackPort& listening, const LoopbackPort& refused,
                  const HangingLoopbackPort& hanging) {
    const std::string ports[] = {listening.port(), refused.port(), hanging.port()};
    return loopback_rows(rows, [&](int i) -> const std::string& { return ports[i % 3]; });
}

// The batch takes at least ceil(hanging / in flight) time-outs; the
// concurrency asked is the argument, 0 for the default.
void BM_DirectWithHanging(benchmark::State& state) {
    const LoopbackPort listening(true);
    const LoopbackPort refused(false);
    const HangingLoopbackPort hanging;
    korvane_pc::CheckSettings settings;
    settings.address_timeout = std::chrono::seconds(1);
    if (state.range(0) > 0) settings.direct_in_flight = static_cast<std::size_t>(state.range(0));
    time_batches(state, thirds(g_hanging_rows, listening, refused, hanging),
                 static_cast<std::size_t>((g_hanging_rows + 2) / 3), settings);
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

// `rows` checks through one tinyproxy with its account to the local service
// (answering the caller's address), at the default concurrency; each
// iteration passes when every row comes out `expected`.
void through_tinyproxy(benchmark::State& state, int rows, korvane::local_service::Scheme scheme,
                       korvane_pc::CheckOutcome expected) {
    const std::string user = "bench-user";
    const std::string password = "bench.pass";
    const auto proxy = korvane::testing::ProxyProcess::tinyproxy(user, password);
    korvane::local_service::LocalService service(scheme);
    service.answer_with(korvane::local_service::Answer::text("127.0.0.1", "text/plain"));
    const std::string port = std::to_string(proxy->port());
    CheckBatch batch;
    batch.reserve(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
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
    time_batches(state, batch, expected == korvane_pc::CheckOutcome::Live ? batch.size() : 0, settings);
}

void BM_ThroughProxy(benchmark::State& state) {
    through_tinyproxy(state, g_proxy_rows, korvane::local_service::Scheme::Http, korvane_pc::CheckOutcome::Live);
}

// Through tinyproxy's CONNECT to the local HTTPS service, verified as the
// window verifies, against the system's authorities: the service's
// certificate is not among them, so every row comes out dead, and the
// figure is what each check's verification costs.
void BM_ThroughProxyHttps(benchmark::State& state) {
    through_tinyproxy(state, g_https_rows, korvane::local_service::Scheme::Https, korvane_pc::CheckOutcome::Dead);
}

}  // namespace

int main(int argc, char** argv) {
    // --rows=N (100,000 unless given): the rows of the memory batch; the
    // timed batch has a tenth of them, the batches with hanging rows three
    // tenths, the batch through the proxy a fiftieth, the https one 0.3 %.
    const int rows = korvane::bench::take_rows_option(argc, argv);
    g_rows = std::max(rows / 10, 2);
    g_proxy_rows = std::max(rows / 50, 2);
    g_hanging_rows = std::max(rows * 3 / 10, 3);
    g_https_rows = std::max(rows * 3 / 1000, 2);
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
    benchmark::RegisterBenchmark("BM_DirectWithHanging", BM_DirectWithHanging)
        ->Arg(0)
        ->Arg(5000)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("BM_ThroughProxyHttps", BM_ThroughProxyHttps)
        ->Arg(g_https_rows)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
