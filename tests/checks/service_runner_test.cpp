// The runner's service checks: the real client against the local test
// service, as the double-click's Check calls it; a few calls at once at
// most; Stop reaching a call through its token; the direct route held for
// the batch.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checks/check_runner.h"
#include "common/json_value.h"
#include "tests/checks/check_test_support.h"
#include "tests/client/client_test_support.h"
#include "tools/local_service/local_service.h"

namespace korvane_pc {
namespace {

using korvane::Json;
using korvane::local_service::Answer;
using korvane::testing::BatchRecorder;
using korvane::testing::ClientAgainstService;
using namespace std::chrono_literals;

// A hang guard, not a verdict.
constexpr auto kGuard = 60s;

// The port and order id stay text, as table cells hold them, so the runner itself has to turn them
// into numbers. The address, user and password are the same for all rows; a test tells its jobs
// apart by row and port.
CheckJob service_job(std::uint64_t row, const std::string& order_id, const std::string& port) {
    CheckJob job;
    job.row_id = row;
    job.kind = CheckKind::Service;
    job.address = "10.0.0.1";  // never connected to: the service is asked
    job.port = port;
    job.order_id = order_id;
    job.user = "alice";
    job.password = "s3cret-pass";
    return job;
}

// The lambda keeps a reference, so the client must outlive the runner that gets these calls. It
// drops the stop token, so a call made this way runs to its answer. The empty second member means
// that no route hold is supplied.
ServiceCalls calls_through(korvane_client::KorvaneClient& client) {
    return {[&client](const Json& order_id, const Json& port, const std::stop_token&) {
                return client.status_proxy(order_id, port);
            },
            {}};
}

// Runs a batch to its end and gives its results in row order.
std::vector<CheckResult> run_to_end(CheckRunner& runner, CheckBatch batch, const CheckSettings& settings = {}) {
    // The recorder is local, so both waits below have to come before the return: the first for the
    // finished callback, the second for the runner itself.
    BatchRecorder recorder;
    // EXPECT, because an ASSERT needs a function that returns void.
    EXPECT_EQ(runner.start(std::move(batch), recorder.callbacks(), settings), StartResult::Started);
    recorder.wait_for_finished();
    runner.wait();
    std::vector<CheckResult> results;
    for (auto& [row, result] : recorder.results_by_row()) results.push_back(result);
    return results;
}

TEST(ServiceRunner, AsksTheServiceAsTheDoubleClickDoes) {
    const struct {
        const char* why;
        Answer answer;
        const char* order_id;
        CheckOutcome outcome;
        const char* error;  // the start of the error's text
        bool sent;
    } cases[] = {
        {"live", Answer::json(R"({"live": true})"), " 12", CheckOutcome::Live, "", true},
        {"dead", Answer::json(R"({"live": false, "status": "ok"})"), " 12", CheckOutcome::Dead, "", true},
        {"status word", Answer::json(R"({"status": "Success"})"), " 12", CheckOutcome::Live, "", true},
        {"HTTP failure", Answer::json(R"({"live": true})", 500), " 12", CheckOutcome::Failed,
         "API HTTP 500: ", true},
        {"order id zero", Answer::json(R"({"live": true})"), "0", CheckOutcome::Failed,
         "Thiếu order_id hoặc port để kiểm tra status.", false},
        {"order id that is no number", Answer::json(R"({"live": true})"), "manual", CheckOutcome::Failed,
         "order_id", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ClientAgainstService call;
        call.service.answer_with(c.answer);
        CheckRunner runner(calls_through(call.client));
        CheckBatch batch;
        batch.add(service_job(7, c.order_id, "08080"));

        const auto results = run_to_end(runner, std::move(batch));
        ASSERT_EQ(results.size(), 1U);
        const CheckResult& result = results[0];
        EXPECT_EQ(result.row_id, 7U);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.kind, CheckKind::Service);
        EXPECT_TRUE(result.error.starts_with(c.error)) << result.error;
        EXPECT_EQ(result.error.empty(), c.outcome != CheckOutcome::Failed);
        // A round trip for every answer of the service that is not a failure.
        EXPECT_EQ(result.latency_ms.has_value(), c.outcome != CheckOutcome::Failed);
        const auto requests = call.service.requests();
        ASSERT_EQ(requests.size(), c.sent ? 1U : 0U);
        if (c.sent) {
            EXPECT_EQ(requests[0].target, "/proxy/status");
            // The cells as read: whole numbers, blanks and leading zeros gone.
            EXPECT_EQ(Json::parse(requests[0].body), Json::parse(R"({"order_id": 12, "port": 8080})"));
        }
    }
}

// Counts the calls in flight through the client; the first `together`
// calls wait for each other, so that the batch must run that many at once.
class InFlightCounter {
public:
    InFlightCounter(korvane_client::KorvaneClient& client, int together) : client_(client), together_(together) {}

    ServiceCalls calls() {
        // The lambda holds this, so the counter must outlive the runner that uses it.
        return {[this](const Json& order_id, const Json& port, const std::stop_token&) {
                    enter();
                    // Leaving in a destructor counts the call out after status_proxy has returned,
                    // and also when it throws; otherwise in_flight_ would stay too high.
                    struct Leave {
                        InFlightCounter& counter;
                        ~Leave() { counter.leave(); }
                    } leave{*this};
                    return client_.status_proxy(order_id, port);
                },
                {}};
    }
    // Reads without the lock, so call it once the batch has ended.
    int most() const { return most_; }

private:
    void enter() {
        std::unique_lock lock(mutex_);
        // The peak is taken before the wait, with this call already counted.
        most_ = std::max(most_, ++in_flight_);
        // With together_ at 3, calls one and two wait at entered_ 1 and 2; call three makes it 3,
        // wakes them and passes its own check at once. Later calls skip the block.
        if (++entered_ <= together_) {
            changed_.notify_all();
            // Waiting releases the mutex, which lets the other calls enter. If the runner runs too
            // few at once, the guard time turns a hang into a failure.
            EXPECT_TRUE(changed_.wait_for(lock, kGuard, [&] { return entered_ >= together_; }));
        }
    }
    // entered_ is not lowered here: the gate opens once and stays open.
    void leave() {
        const std::lock_guard lock(mutex_);
        --in_flight_;
    }

    korvane_client::KorvaneClient& client_;
    const int together_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int in_flight_ = 0;
    int entered_ = 0;
    int most_ = 0;
};

TEST(ServiceRunner, NeverMoreCallsInFlightThanSet) {
    constexpr int kInFlight = 3;
    ClientAgainstService call;
    call.service.answer_with(Answer::json(R"({"live": 1})"));
    // One call first: the client makes its direct route guard at its first call.
    call.client.status_proxy(1, 1);
    InFlightCounter counter(call.client, kInFlight);
    CheckRunner runner(counter.calls());
    CheckBatch batch;
    for (std::uint64_t row = 0; row < 12; ++row) batch.add(service_job(row, "12", std::to_string(8000 + row)));
    CheckSettings settings;
    settings.service_in_flight = kInFlight;

    const auto results = run_to_end(runner, std::move(batch), settings);
    ASSERT_EQ(results.size(), 12U);
    for (const CheckResult& result : results) EXPECT_EQ(result.outcome, CheckOutcome::Live);
    // Equality checks both directions: the gate needs three calls at once, and a fourth would have
    // raised the peak.
    EXPECT_EQ(counter.most(), kInFlight);
    // The twelve of the batch and the one made before it.
    EXPECT_EQ(call.service.requests().size(), 13U);
}

// A call that only ends when its token is stopped. It looks at the token
// every few milliseconds rather than waiting on it: a wait on a stop token
// registers a std::stop_callback, whose end waits on a std::binary_semaphore
// that MinGW's libstdc++ 12 lets lose its wake-up (the call then never ended).
struct BlockingCalls {
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    int route_holds = 0;
    bool route_held = false;

    ServiceCalls calls() {
        return {[this](const Json&, const Json&, const std::stop_token& stop) -> Json {
                    std::unique_lock lock(mutex);
                    ++entered;
                    changed.notify_all();
                    while (!stop.stop_requested()) changed.wait_for(lock, std::chrono::milliseconds(5));
                    throw std::runtime_error("stopped");
                },
                [this] {
                    const std::lock_guard lock(mutex);
                    ++route_holds;
                    route_held = true;
                    return std::shared_ptr<void>(this, [](BlockingCalls* calls) {
                        const std::lock_guard released(calls->mutex);
                        calls->route_held = false;
                    });
                }};
    }
};

TEST(ServiceRunner, StopReachesTheCallsInFlight) {
    BlockingCalls blocking;
    BatchRecorder recorder;
    CheckRunner runner(blocking.calls());
    CheckBatch batch;
    for (std::uint64_t row = 0; row < 10; ++row) batch.add(service_job(row, "12", "80"));
    // Starts as true, so that the last check also fails if the finished callback never ran.
    bool held_at_finish = true;
    CheckCallbacks callbacks = recorder.callbacks();
    // The capture copies the recorder's callback before the assignment replaces it, so the wrapper
    // can still pass the summary on.
    callbacks.finished = [&, record = callbacks.finished](const BatchSummary& summary) {
        {
            const std::lock_guard lock(blocking.mutex);
            held_at_finish = blocking.route_held;
        }
        record(summary);
    };
    ASSERT_EQ(runner.start(std::move(batch), callbacks), StartResult::Started);
    {
        std::unique_lock lock(blocking.mutex);
        // Four calls are in flight under the default settings; the other six jobs are still queued
        // when the stop comes.
        ASSERT_TRUE(blocking.changed.wait_for(lock, kGuard, [&] { return blocking.entered == 4; }));
        EXPECT_TRUE(blocking.route_held);
    }
    runner.stop();
    const BatchSummary summary = recorder.wait_for_finished();
    runner.wait();

    EXPECT_TRUE(summary.stopped);
    // The summary counts the whole batch, though no job gave a result.
    EXPECT_EQ(summary.jobs, 10U);
    EXPECT_TRUE(recorder.results().empty());
    EXPECT_EQ(blocking.entered, 4);
    EXPECT_EQ(blocking.route_holds, 1);
    // The hold was released before the finished callback ran, not some time after it.
    EXPECT_FALSE(held_at_finish);
}

}  // namespace
}  // namespace korvane_pc
