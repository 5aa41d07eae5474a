#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "checks/check_runner.h"

namespace korvane::testing {

// A port on 127.0.0.1 that listens and never accepts: up to `backlog`
// connections open and wait in its queue.
class ListeningPort {
public:
    explicit ListeningPort(int backlog = 128);
    ~ListeningPort();
    ListeningPort(const ListeningPort&) = delete;
    ListeningPort& operator=(const ListeningPort&) = delete;
    int port() const { return port_; }

protected:
    std::uintptr_t socket_ = 0;  // a file descriptor, or a Winsock SOCKET
    int port_ = 0;
};

// A listener whose queue is full: the kernel drops every further
// connection request, so a connect neither opens nor is refused.
class HangingPort : public ListeningPort {
public:
    HangingPort();
    ~HangingPort();
    HangingPort(const HangingPort&) = delete;
    HangingPort& operator=(const HangingPort&) = delete;

private:
    std::uintptr_t filler_ = 0;  // the one connection that fills the queue
};

// A listener that accepts every connection and closes it at once, saying
// nothing: a peer that speaks no protocol.
class ClosingPort : public ListeningPort {
public:
    ClosingPort();
    ~ClosingPort();
    ClosingPort(const ClosingPort&) = delete;
    ClosingPort& operator=(const ClosingPort&) = delete;

private:
    std::thread acceptor_;
};

// The callbacks of one batch, recorded; waits give up after a minute.
class BatchRecorder {
public:
    korvane_pc::CheckCallbacks callbacks();

    // Fail the test when the batch has not got so far within the guard.
    void wait_for_results(std::size_t count);
    korvane_pc::BatchSummary wait_for_finished(std::chrono::seconds guard = std::chrono::seconds(60));

    std::vector<korvane_pc::CheckResult> results() const;
    // Each row's result; a row reported twice fails the test.
    std::map<std::uint64_t, korvane_pc::CheckResult> results_by_row() const;
    int finished_calls() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<korvane_pc::CheckResult> results_;
    std::optional<korvane_pc::BatchSummary> summary_;
    int finished_calls_ = 0;
};

// The threads of this process now; nothing where the system does not tell.
std::optional<std::size_t> thread_count();
// The same, once it has come back down to `expected` (or after a long
// wait, for a test to report): a joined thread can still be listed for a
// moment after join() returns, while the kernel reaps it.
std::optional<std::size_t> thread_count_back_to(std::optional<std::size_t> expected);

}  // namespace korvane::testing
