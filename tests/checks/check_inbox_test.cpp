// The hand-over from a batch's threads to the thread that shows it, with a
// real batch of direct checks on 127.0.0.1 and a receiver thread that takes
// when woken, as the window's queued call does.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "checks/check_inbox.h"
#include "tests/checks/check_test_support.h"
#include "tests/client/client_test_support.h"

using korvane::testing::ListeningPort;
using korvane::testing::RefusingPort;
using namespace korvane_pc;

namespace {

constexpr std::size_t kRows = 2000;

// The receiver's queue of wake-ups, as an event loop holds posted calls.
struct Wakes {
    std::mutex mutex;
    std::condition_variable posted;
    int pending = 0;
    int total = 0;

    void wake() {
        const std::lock_guard lock(mutex);
        ++pending;
        ++total;
        posted.notify_one();
    }
    // False when nothing came within the guard.
    bool wait() {
        std::unique_lock lock(mutex);
        if (!posted.wait_for(lock, std::chrono::seconds(60), [this] { return pending > 0; })) return false;
        --pending;
        return true;
    }
    int count() {
        const std::lock_guard lock(mutex);
        return total;
    }
};

// A batch of direct checks, half of them live, running into an inbox.
class CheckInboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        CheckBatch batch;
        for (std::size_t i = 0; i < kRows; ++i) {
            CheckJob job;
            job.row_id = i;
            job.address = "127.0.0.1";
            // The job holds a view: the text lives until the batch copies it.
            const std::string port = std::to_string(i % 2 == 0 ? listening.port() : refusing.port());
            job.port = port;
            job.order_id = "MANUAL";
            batch.add(job);
        }
        CheckSettings settings;
        settings.direct_in_flight = 64;
        ASSERT_EQ(runner.start(std::move(batch), callbacks_into(inbox, [this] { wakes.wake(); }), settings),
                  StartResult::Started);
    }

    const ListeningPort listening{static_cast<int>(kRows)};
    const RefusingPort refusing;
    const std::shared_ptr<CheckInbox> inbox = std::make_shared<CheckInbox>();
    Wakes wakes;
    // Last, so that its threads end before what they hand over to.
    CheckRunner runner;
};

}  // namespace

TEST_F(CheckInboxTest, EveryResultReachesTheReceiverOnceWithOneWakePerTake) {
    std::set<std::uint64_t> rows;
    std::size_t live = 0;
    std::size_t duplicates = 0;
    int takes = 0;
    std::optional<BatchSummary> summary;
    while (!summary && wakes.wait()) {
        CheckInbox::Taken taken;
        inbox->take(taken);
        ++takes;
        for (const CheckResult& result : taken.results) {
            duplicates += rows.insert(result.row_id).second ? 0 : 1;
            live += result.outcome == CheckOutcome::Live ? 1 : 0;
        }
        summary = taken.summary;
    }
    runner.wait();

    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(rows.size(), kRows);
    EXPECT_EQ(duplicates, 0u);
    EXPECT_EQ(live, kRows / 2);
    EXPECT_EQ(summary->reached, kRows);
    // No wake-up is lost or doubled: each led to one take.
    EXPECT_EQ(wakes.count(), takes);
}

TEST_F(CheckInboxTest, NothingComesInOrWakesOnceClosed) {
    // The receiver goes after its first wake-up, while the batch runs on.
    ASSERT_TRUE(wakes.wait());
    inbox->close();
    const int woken = wakes.count();
    CheckInbox::Taken before;
    inbox->take(before);
    EXPECT_FALSE(before.results.empty());
    runner.wait();

    EXPECT_EQ(wakes.count(), woken);
    CheckInbox::Taken after;
    inbox->take(after);
    EXPECT_TRUE(after.results.empty());
    EXPECT_FALSE(after.summary.has_value());
}
