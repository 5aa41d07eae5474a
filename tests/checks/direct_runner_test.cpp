// The runner's direct checks against real sockets on 127.0.0.1: each row's
// result is the one its double-click Check gives; Stop, and the end of the
// runner, leave no thread behind; one batch at a time; 100,000 rows.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "checks/cell_value.h"
#include "checks/check_runner.h"
#include "checks/direct_check.h"
#include "checks/open_files.h"
#include "tests/checks/check_test_support.h"
#include "tests/client/client_test_support.h"

namespace korvane_pc {
namespace {

using korvane::testing::BatchRecorder;
using korvane::testing::HangingPort;
using korvane::testing::ListeningPort;
using korvane::testing::RefusingPort;
using korvane::testing::thread_count;
using korvane::testing::thread_count_back_to;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// The time-out seam: a hanging connect gives up after this.
constexpr std::chrono::milliseconds kShortTimeout = 300ms;

// Row ids are the caller's own: any 64-bit value comes back unchanged.
constexpr std::uint64_t kRowBase = std::uint64_t{1} << 63U;

// What the double-click's Check makes of a row without an order id: a port
// that is no whole number fails before any connection.
CheckResult single_check(const std::string& address, const std::string& port_text) {
    // The port is read as a cell first, so " +040000 " counts as the whole number 40000, while
    // "80a" yields no integer and ends here without a socket.
    const CellValue port = read_cell(port_text);
    const auto* number = std::get_if<std::int64_t>(&port);
    if (number == nullptr) return {0, CheckOutcome::Dead, std::nullopt, {}, "port không hợp lệ"};
    try {
        check_tcp_connect(cell_text(read_cell(address)), *number, kShortTimeout);
        // Row id 0 and the empty latency are never compared: the caller looks only at the outcome
        // and the error text.
        return {0, CheckOutcome::Live, std::nullopt, {}, {}};
    } catch (const DirectCheckError& error) {
        return {0, CheckOutcome::Dead, std::nullopt, {}, error.what()};
    }
}

CheckJob direct_job(std::uint64_t row, const std::string& address, const std::string& port) {
    CheckJob job;
    job.row_id = row;
    job.address = address;
    job.port = port;
    job.order_id = "MANUAL";
    return job;
}

TEST(DirectRunner, EachRowGetsTheResultOfItsSingleCheck) {
    const ListeningPort listening;
    const RefusingPort refusing;
    const HangingPort hanging;
    const std::string open = std::to_string(listening.port());
    const struct {
        const char* why;
        std::string address;
        std::string port;
        CheckOutcome outcome;
        const char* error;  // a part of the error's text
    } cases[] = {
        {"listening", "127.0.0.1", open, CheckOutcome::Live, ""},
        {"port read as a whole number", "127.0.0.1", " +0" + open + " ", CheckOutcome::Live, ""},
        {"address that reads as a number, written back", " 2130706433", open, CheckOutcome::Live, ""},
        // localhost may resolve to ::1 first, where nothing listens: the
        // next address is tried.
        {"host name", "localhost", open, CheckOutcome::Live, ""},
        {"refused", "127.0.0.1", std::to_string(refusing.port()), CheckOutcome::Dead, "refused"},
        {"hanging until the time-out", "127.0.0.1", std::to_string(hanging.port()), CheckOutcome::Dead,
         "hết thời gian chờ"},
        {"port that is no number", "127.0.0.1", "80a", CheckOutcome::Dead, "port không hợp lệ"},
        {"port above the TCP range", "127.0.0.1", "70000", CheckOutcome::Dead, "port phải từ 0 đến 65535"},
        {"negative port", "127.0.0.1", "-1", CheckOutcome::Dead, "port phải từ 0 đến 65535"},
        {"name that resolves to nothing", "nonexistent.invalid", open, CheckOutcome::Dead, ""},
    };
    CheckBatch batch;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        batch.add(direct_job(kRowBase + i, cases[i].address, cases[i].port));
    }
    BatchRecorder recorder;
    CheckRunner runner;
    CheckSettings settings;
    settings.address_timeout = kShortTimeout;
    const auto before = std::chrono::system_clock::now();
    ASSERT_EQ(runner.start(std::move(batch), recorder.callbacks(), settings), StartResult::Started);
    const BatchSummary summary = recorder.wait_for_finished();
    runner.wait();
    const auto after = std::chrono::system_clock::now();

    const auto results = recorder.results_by_row();
    ASSERT_EQ(results.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.why);
        const CheckResult& bulk = results.at(kRowBase + i);
        const CheckResult single = single_check(c.address, c.port);
        EXPECT_EQ(bulk.outcome, c.outcome);
        EXPECT_EQ(bulk.outcome, single.outcome);
        EXPECT_EQ(bulk.error, single.error);
        EXPECT_THAT(bulk.error, HasSubstr(c.error));
        EXPECT_EQ(bulk.error.empty(), c.outcome == CheckOutcome::Live);
        EXPECT_EQ(bulk.latency_ms.has_value(), c.outcome == CheckOutcome::Live);
        EXPECT_TRUE(bulk.exit_ip.empty());
        EXPECT_EQ(bulk.kind, CheckKind::Direct);
        EXPECT_GE(bulk.checked_at, before);
        EXPECT_LE(bulk.checked_at, after);
    }
    EXPECT_EQ(summary.in_flight.direct, std::size(cases));
    EXPECT_EQ(summary.jobs, std::size(cases));
    EXPECT_EQ(summary.live, 4U);
    EXPECT_EQ(summary.dead, 6U);
    EXPECT_EQ(summary.failed, 0U);
    EXPECT_FALSE(summary.stopped);
}

// One row refused at once, then rows whose connections hang for a minute.
CheckBatch refused_then_hanging(const RefusingPort& refusing, const HangingPort& hanging, std::size_t rows) {
    CheckBatch batch;
    batch.add(direct_job(0, "127.0.0.1", std::to_string(refusing.port())));
    // Ids run from 0 to rows - 1: with 200 there is one refused row and 199 hanging ones, with 1
    // only the refused row, which lets a batch end by itself.
    for (std::size_t i = 1; i < rows; ++i) batch.add(direct_job(i, "127.0.0.1", std::to_string(hanging.port())));
    return batch;
}

CheckSettings minute_timeout() {
    CheckSettings settings;
    // Long enough that no hanging connection gives up while a test runs its few steps, so a batch
    // that ends early was ended by stop() or by the runner's destructor.
    settings.address_timeout = 60s;
    return settings;
}

TEST(DirectRunner, StopEndsTheBatchAndEveryThreadOfIt) {
    const RefusingPort refusing;
    const HangingPort hanging;
    BatchRecorder recorder;
    const auto threads_before = thread_count();
    {
        CheckRunner runner;
        ASSERT_EQ(
            runner.start(refused_then_hanging(refusing, hanging, 200), recorder.callbacks(), minute_timeout()),
            StartResult::Started);
        recorder.wait_for_results(1);
        runner.stop();
        const BatchSummary summary = recorder.wait_for_finished();
        runner.wait();
        EXPECT_EQ(thread_count_back_to(threads_before), threads_before);
        EXPECT_FALSE(runner.running());

        EXPECT_TRUE(summary.stopped);
        EXPECT_EQ(summary.jobs, 200U);
        EXPECT_EQ(summary.dead, 1U);
        EXPECT_EQ(summary.live + summary.failed, 0U);
        // The rows in flight when it stopped were not reached either.
        EXPECT_EQ(summary.reached, 1U);
        EXPECT_EQ(summary.unreached, 199U);
    }
    ASSERT_EQ(recorder.results().size(), 1U);
    EXPECT_EQ(recorder.results()[0].row_id, 0U);
    EXPECT_EQ(recorder.finished_calls(), 1);
}

// A stop meets the batch's thread at every point of its wait in turn: none
// may lose the wake-up (a std::stop_callback ending while its callback ran
// on the stopping thread hung the MinGW build once in a while).
TEST(DirectRunner, StoppedAgainAndAgainEveryBatchEnds) {
    const RefusingPort refusing;
    const HangingPort hanging;
    CheckRunner runner;
    for (int round = 0; round < 100; ++round) {
        BatchRecorder recorder;
        ASSERT_EQ(
            runner.start(refused_then_hanging(refusing, hanging, 20), recorder.callbacks(), minute_timeout()),
            StartResult::Started);
        recorder.wait_for_results(1);
        runner.stop();
        ASSERT_TRUE(recorder.wait_for_finished().stopped) << "round " << round;
        runner.wait();
    }
}

TEST(DirectRunner, EndingTheRunnerMidBatchStopsAndJoins) {
    const RefusingPort refusing;
    const HangingPort hanging;
    BatchRecorder recorder;
    const auto threads_before = thread_count();
    auto runner = std::make_unique<CheckRunner>();
    ASSERT_EQ(runner->start(refused_then_hanging(refusing, hanging, 200), recorder.callbacks(), minute_timeout()),
              StartResult::Started);
    recorder.wait_for_results(1);
    // No stop() or wait() comes first: the destructor alone has to stop the batch, deliver its
    // summary and end its threads before it returns.
    runner.reset();

    EXPECT_EQ(thread_count(), threads_before);
    ASSERT_EQ(recorder.finished_calls(), 1);
    EXPECT_TRUE(recorder.wait_for_finished().stopped);
}

TEST(DirectRunner, OneBatchAtATime) {
    const RefusingPort refusing;
    const HangingPort hanging;
    BatchRecorder first;
    CheckRunner runner;
    ASSERT_EQ(runner.start(refused_then_hanging(refusing, hanging, 10), first.callbacks(), minute_timeout()),
              StartResult::Started);
    first.wait_for_results(1);
    EXPECT_TRUE(runner.running());

    BatchRecorder refused;
    // The refused call must leave the first batch untouched and never use its own callbacks, which
    // is checked at the end when nothing runs any more.
    EXPECT_EQ(runner.start(refused_then_hanging(refusing, hanging, 1), refused.callbacks()), StartResult::Busy);
    runner.stop();
    EXPECT_TRUE(first.wait_for_finished().stopped);

    // Once the first has ended, the next one runs.
    BatchRecorder second;
    // No wait() comes between: the runner has to take a new batch as soon as the summary of the
    // old one is out.
    ASSERT_EQ(runner.start(refused_then_hanging(refusing, hanging, 1), second.callbacks()), StartResult::Started);
    const BatchSummary summary = second.wait_for_finished();
    EXPECT_EQ(summary.dead, 1U);
    EXPECT_FALSE(summary.stopped);
    // second was declared after the runner and is destroyed before it, so the batch has to be over
    // before the test returns.
    runner.wait();
    EXPECT_EQ(refused.finished_calls(), 0);
    EXPECT_TRUE(refused.results().empty());
}

// Beyond the 1,024 sockets that one select takes (the old Windows limit)
// and the usual soft limit of open files: the last row can only get its
// result while every hanging row before it is still in flight.
TEST(DirectRunner, ThousandsOfConnectionsAtOnce) {
    constexpr std::size_t kHanging = 1500;
    if (const auto limit = raise_open_file_limit(); limit && *limit < kHanging + 200) {
        GTEST_SKIP() << "the hard limit of open files is " << *limit;
    }
    const HangingPort hanging;
    const korvane::testing::ClosingPort closing;
    CheckBatch batch;
    for (std::size_t i = 0; i < kHanging; ++i)
        batch.add(direct_job(i, "127.0.0.1", std::to_string(hanging.port())));
    batch.add(direct_job(kHanging, "127.0.0.1", std::to_string(closing.port())));
    CheckSettings settings = minute_timeout();
    settings.address_timeout = 10min;
    settings.direct_in_flight = kHanging + 1;
    BatchRecorder recorder;
    bool limited = false;
    CheckCallbacks callbacks = recorder.callbacks();
    callbacks.limited = [&limited](const ConcurrencyNotice&) { limited = true; };
    CheckRunner runner;
    ASSERT_EQ(runner.start(std::move(batch), callbacks, settings), StartResult::Started);
    recorder.wait_for_results(1);
    runner.stop();
    const BatchSummary summary = recorder.wait_for_finished();
    runner.wait();
    ASSERT_EQ(recorder.results().size(), 1U);
    EXPECT_EQ(recorder.results()[0].row_id, kHanging);
    EXPECT_EQ(recorder.results()[0].outcome, CheckOutcome::Live);
    EXPECT_FALSE(limited);
    EXPECT_EQ(summary.in_flight.direct, kHanging + 1);
}

#ifndef _WIN32
// The child of the test below: exits 0 when all went as it should.
[[noreturn]] void check_with_few_files() {
    const rlimit low{256, 256};
    if (setrlimit(RLIMIT_NOFILE, &low) != 0) _exit(2);
    const korvane::testing::ClosingPort listening;
    const RefusingPort refusing;
    CheckBatch batch;
    for (std::size_t i = 0; i < 600; ++i) {
        batch.add(direct_job(i, "127.0.0.1", std::to_string(i % 2 == 0 ? listening.port() : refusing.port())));
    }
    BatchRecorder recorder;
    std::vector<ConcurrencyNotice> notices;
    std::size_t results_before_notice = 0;
    CheckCallbacks callbacks = recorder.callbacks();
    callbacks.limited = [&](const ConcurrencyNotice& notice) {
        notices.push_back(notice);
        results_before_notice = recorder.results().size();
    };
    CheckRunner runner;
    CheckSettings settings;
    settings.direct_in_flight = 1000;
    if (runner.start(std::move(batch), callbacks, settings) != StartResult::Started) _exit(3);
    const BatchSummary summary = recorder.wait_for_finished();
    runner.wait();
    if (notices.size() != 1 || results_before_notice != 0) _exit(4);
    const ConcurrencyNotice& notice = notices[0];
    std::fprintf(stderr, "asked %zu used %zu: %s\n", notice.asked.direct, notice.used.direct,
                 notice.reason.c_str());
    if (notice.asked.direct != 600 || notice.used.direct == 0 || notice.used.direct >= 256) _exit(5);
    if (summary.in_flight.direct != notice.used.direct) _exit(6);
    if (summary.live != 300 || summary.dead != 300 || summary.unreached != 0) _exit(7);
    _exit(0);
}

// A process whose limit of open files is too low for the setting runs as
// many as fit, says so once before any result, and still checks every row.
TEST(DirectRunner, ALimitOfOpenFilesTooLowIsSaidOnceAndHonoured) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(check_with_few_files(), ::testing::ExitedWithCode(0),
                "asked 600 used [0-9]+: the system's limit of open files");
}
#endif

TEST(DirectRunner, HundredThousandRowsRunThrough) {
#ifdef _WIN32
    // Under Wine every socket call is a round trip to its server: a tenth
    // of the rows takes as long there as all of them here.
    constexpr std::size_t kRows = 10000;
#else
    constexpr std::size_t kRows = 100000;
#endif
    // ListeningPort never accepts, so its queue has to hold the live connections: 100,000 / 1000
    // gives 100, below the default backlog of 128. kRows must stay a multiple of this, or the
    // division below no longer equals the count of rows 0, 1000, 2000 and so on.
    constexpr std::size_t kEveryNthListens = 1000;
    const ListeningPort listening;
    const RefusingPort refusing;
    const std::string open = std::to_string(listening.port());
    const std::string closed = std::to_string(refusing.port());
    CheckBatch batch;
    batch.reserve(kRows, kRows * 16);
    for (std::size_t i = 0; i < kRows; ++i)
        batch.add(direct_job(i, "127.0.0.1", i % kEveryNthListens == 0 ? open : closed));

    BatchRecorder recorder;
    CheckRunner runner;
    ASSERT_EQ(runner.start(std::move(batch), recorder.callbacks()), StartResult::Started);
    // Sanitizers make each row several times slower.
    const BatchSummary summary = recorder.wait_for_finished(10min);
    runner.wait();

    EXPECT_FALSE(summary.stopped);
    EXPECT_EQ(summary.jobs, kRows);
    EXPECT_EQ(summary.live, kRows / kEveryNthListens);
    EXPECT_EQ(summary.dead, kRows - kRows / kEveryNthListens);
    const auto results = recorder.results_by_row();
    ASSERT_EQ(results.size(), kRows);
    for (const auto& [row, result] : results) {
        // The first wrong row ends the test, which keeps a general failure from printing up to
        // 100,000 messages.
        ASSERT_EQ(result.outcome == CheckOutcome::Live, row % kEveryNthListens == 0) << "row " << row;
    }
}

}  // namespace
}  // namespace korvane_pc
