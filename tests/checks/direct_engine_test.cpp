// The direct engine with its connections spread over several threads (as
// the Windows build does), against real sockets on 127.0.0.1: the same
// verdicts as on one thread, each row once, and a stop that ends every run.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "checks/direct_engine.h"
#include "tests/checks/check_test_support.h"
#include "tests/client/client_test_support.h"

namespace korvane_pc {
namespace {

using korvane::testing::ClosingPort;
using korvane::testing::HangingPort;
using korvane::testing::RefusingPort;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// What the engine handed on, and from which threads.
class Delivered {
public:
    ResultSink::Deliver deliver() {
        return [this](const CheckResult& result) {
            const std::lock_guard lock(mutex_);
            ++times_[result.row_id];
            results_[result.row_id] = result;
            threads_.insert(std::this_thread::get_id());
            changed_.notify_all();
        };
    }
    void wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, 1min, [&] { return results_.size() >= count; }));
    }
    std::map<std::uint64_t, CheckResult> results() const {
        const std::lock_guard lock(mutex_);
        return results_;
    }
    std::map<std::uint64_t, int> times() const {
        const std::lock_guard lock(mutex_);
        return times_;
    }
    std::size_t threads() const {
        const std::lock_guard lock(mutex_);
        return threads_.size();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint64_t, CheckResult> results_;
    std::map<std::uint64_t, int> times_;
    std::set<std::thread::id> threads_;
};

class DirectEngineThreads : public ::testing::TestWithParam<std::size_t> {};

INSTANTIATE_TEST_SUITE_P(Threads, DirectEngineThreads, ::testing::Values(1, 3),
                         [](const auto& info) { return std::to_string(info.param); });

// Half the rows hang, so that no one run can take them all before the
// others have started.
TEST_P(DirectEngineThreads, EveryRowOnceWithTheVerdictOfOneThread) {
    const ClosingPort listening;
    const RefusingPort refusing;
    const HangingPort hanging;
    const struct {
        DirectTarget target;
        CheckOutcome outcome;
        const char* error;
    } kinds[] = {
        {{0, "127.0.0.1", hanging.port()}, CheckOutcome::Dead, "hết thời gian chờ"},
        {{0, "127.0.0.1", listening.port()}, CheckOutcome::Live, ""},
        {{0, "127.0.0.1", hanging.port()}, CheckOutcome::Dead, "hết thời gian chờ"},
        {{0, "127.0.0.1", refusing.port()}, CheckOutcome::Dead, "refused"},
        {{0, "127.0.0.1", hanging.port()}, CheckOutcome::Dead, "hết thời gian chờ"},
        {{0, "127.0.0.1", std::nullopt}, CheckOutcome::Dead, "port không hợp lệ"},
        {{0, "127.0.0.1", hanging.port()}, CheckOutcome::Dead, "hết thời gian chờ"},
        {{0, "nothing.invalid", listening.port()}, CheckOutcome::Dead, ""},
    };
    constexpr std::size_t kRows = 600;
    const auto kind_of = [&](std::size_t row) -> const auto& { return kinds[row % std::size(kinds)]; };
    DirectSettings settings;
    settings.in_flight = kRows / 2;
    settings.address_timeout = 1s;
    settings.threads = GetParam();
    DirectEngine engine(
        [&](std::size_t i) {
            DirectTarget target = kind_of(i).target;
            target.row_id = i;
            return target;
        },
        kRows, settings);
    Delivered delivered;
    std::stop_source stop;
    ResultSink sink(delivered.deliver(), stop.get_token());
    StopBell bell;
    engine.run(sink, stop.get_token(), bell);

    const auto results = delivered.results();
    ASSERT_EQ(results.size(), kRows);
    for (const auto& [row, times] : delivered.times()) ASSERT_EQ(times, 1) << "row " << row;
    for (const auto& [row, result] : results) {
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_EQ(result.outcome, kind_of(row).outcome);
        EXPECT_THAT(result.error, HasSubstr(kind_of(row).error));
        EXPECT_EQ(result.latency_ms.has_value(), result.outcome == CheckOutcome::Live);
    }
    if (GetParam() > 1) {
        EXPECT_GT(delivered.threads(), 1U);
    }
    EXPECT_EQ(sink.counts().reached, kRows);
}

TEST_P(DirectEngineThreads, StopEndsEveryRun) {
    const RefusingPort refusing;
    const HangingPort hanging;
    constexpr std::size_t kRows = 400;
    DirectSettings settings;
    settings.in_flight = kRows;
    settings.address_timeout = 10min;
    settings.threads = GetParam();
    DirectEngine engine(
        [&](std::size_t i) {
            return DirectTarget{i, "127.0.0.1", i == 0 ? refusing.port() : hanging.port()};
        },
        kRows, settings);
    Delivered delivered;
    std::stop_source stop;
    ResultSink sink(delivered.deliver(), stop.get_token());
    StopBell bell;
    std::thread running([&] { engine.run(sink, stop.get_token(), bell); });
    delivered.wait_for(1);
    stop.request_stop();
    bell.ring();
    running.join();

    const auto results = delivered.results();
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results.begin()->first, 0U);
    EXPECT_EQ(sink.counts().reached, 1U);
}

}  // namespace
}  // namespace korvane_pc
