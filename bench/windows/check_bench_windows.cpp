// The Windows build's bulk direct check under Wine, timed once: rows on
// 127.0.0.1 of which a third listen (accepted and closed), a third are
// refused and a third hang on a full listener, many at once, from the
// start of the batch to its finished callback. scripts/bench-windows.sh
// runs it; Google Benchmark is not built for Windows here.
//   korvane_check_bench_windows [--rows=N] [--in-flight=N] [--timeout-ms=N]
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bench/windows/bench_options.h"
#include "checks/check_runner.h"
#include "tests/checks/check_test_support.h"
#include "tests/client/client_test_support.h"

int main(int argc, char** argv) {
    const std::size_t rows = korvane::bench::option(argc, argv, "--rows", 30000);
    const std::size_t in_flight = korvane::bench::option(argc, argv, "--in-flight", 5000);
    const std::size_t timeout_ms = korvane::bench::option(argc, argv, "--timeout-ms", 1000);

    const korvane::testing::ClosingPort listening;
    const korvane::testing::RefusingPort refused;
    const korvane::testing::HangingPort hanging;
    const std::string ports[] = {std::to_string(listening.port()), std::to_string(refused.port()),
                                 std::to_string(hanging.port())};
    korvane_pc::CheckBatch batch;
    batch.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        korvane_pc::CheckJob job;
        job.row_id = i;
        job.address = "127.0.0.1";
        job.port = ports[i % 3];
        job.order_id = "MANUAL";
        batch.add(job);
    }
    korvane_pc::CheckSettings settings;
    settings.direct_in_flight = in_flight;
    settings.address_timeout = std::chrono::milliseconds(timeout_ms);

    std::mutex mutex;
    std::condition_variable finished;
    std::optional<korvane_pc::BatchSummary> summary;
    // Why rows of each target failed that should not have, a few of each.
    std::map<std::string, std::size_t> wrong;
    korvane_pc::CheckRunner runner;
    const auto started = std::chrono::steady_clock::now();
    runner.start(std::move(batch),
                 {[&](const korvane_pc::CheckResult& result) {
                      const bool should_live = result.row_id % 3 == 0;
                      if ((result.outcome == korvane_pc::CheckOutcome::Live) != should_live) {
                          ++wrong[ports[result.row_id % 3] + ": " + result.error];
                      }
                  },
                  [&](const korvane_pc::BatchSummary& done) {
                      const std::lock_guard lock(mutex);
                      summary = done;
                      finished.notify_all();
                  }},
                 settings);
    {
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return summary.has_value(); });
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    runner.wait();
    const std::size_t listened = (rows + 2) / 3;
    for (const auto& [why, count] : wrong) std::printf("wrong: %zu x port %s\n", count, why.c_str());
    std::printf(
        "bulk direct check of %zu rows, a third hanging, %zu at once (%zu ms time-out): %.3f s "
        "(live %zu, dead %zu, in flight %zu)\n",
        rows, in_flight, timeout_ms, seconds, summary->live, summary->dead, summary->in_flight.direct);
    return summary->live == listened && summary->dead == rows - listened ? 0 : 1;
}
