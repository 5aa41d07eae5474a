#include "tests/checks/check_test_support.h"

#include <chrono>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/loopback_socket.h"

namespace korvane::testing {

ListeningPort::ListeningPort(int backlog) {
    const LoopbackSocket listening = open_loopback_socket(backlog);
    socket_ = listening.socket;
    port_ = listening.port;
}

ListeningPort::~ListeningPort() { close_socket(socket_); }

namespace {

// A hang guard, not a verdict: far beyond any batch of these tests.
constexpr std::chrono::seconds kGuard(60);

}  // namespace

korvane_pc::CheckCallbacks BatchRecorder::callbacks() {
    return {[this](const korvane_pc::CheckResult& result) {
                const std::lock_guard lock(mutex_);
                results_.push_back(result);
                changed_.notify_all();
            },
            [this](const korvane_pc::BatchSummary& summary) {
                const std::lock_guard lock(mutex_);
                summary_ = summary;
                ++finished_calls_;
                changed_.notify_all();
            }};
}

void BatchRecorder::wait_for_results(std::size_t count) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, kGuard, [&] { return results_.size() >= count; }))
        << "only " << results_.size() << " of " << count << " results within the hang guard";
}

korvane_pc::BatchSummary BatchRecorder::wait_for_finished(std::chrono::seconds guard) {
    std::unique_lock lock(mutex_);
    const bool finished = changed_.wait_for(lock, guard, [&] { return summary_.has_value(); });
    EXPECT_TRUE(finished) << "the batch did not finish within the hang guard";
    // After a time-out the failure is already recorded, and the caller gets a default summary
    // instead of an exception from an empty optional.
    return summary_.value_or(korvane_pc::BatchSummary{});
}

std::vector<korvane_pc::CheckResult> BatchRecorder::results() const {
    const std::lock_guard lock(mutex_);
    return results_;
}

std::map<std::uint64_t, korvane_pc::CheckResult> BatchRecorder::results_by_row() const {
    std::map<std::uint64_t, korvane_pc::CheckResult> by_row;
    // results() takes the lock and hands back a copy; locking here as well would deadlock, since
    // std::mutex is not recursive.
    for (const auto& result : results()) {
        EXPECT_TRUE(by_row.emplace(result.row_id, result).second) << "row " << result.row_id << " reported twice";
    }
    return by_row;
}

int BatchRecorder::finished_calls() const {
    const std::lock_guard lock(mutex_);
    return finished_calls_;
}

std::optional<std::size_t> thread_count() {
#ifdef __linux__
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/self/task", error);
    if (error) return std::nullopt;
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
#else
    return std::nullopt;
#endif
}

std::optional<std::size_t> thread_count_back_to(std::optional<std::size_t> expected) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::optional<std::size_t> count = thread_count();
    while (count != expected && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::yield();
        count = thread_count();
    }
    return count;
}

}  // namespace korvane::testing
