#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "checks/check_result.h"
#include "checks/check_runner.h"

namespace korvane_pc {

// What a batch's threads hand over to the thread that shows it, guarded.
// The receiver is woken once for the first thing handed over since its
// last take, and takes everything at once; once closed (the receiver is
// going) nothing more comes in and nobody is woken.
class CheckInbox {
public:
    struct Taken {
        // In the order they came, after any the receiver still held.
        std::vector<CheckResult> results;
        std::optional<BatchSummary> summary;
        std::optional<ConcurrencyNotice> notice;
    };

    // From the batch's threads: true when the receiver is to be woken.
    bool put(const CheckResult& result);
    bool put(const BatchSummary& summary);
    bool put(const ConcurrencyNotice& notice);

    // On the receiver's thread: everything handed over since the last take,
    // its results appended to `into.results`, its summary and notice set
    // where there are new ones.
    void take(Taken& into);

    void close();

private:
    template <class Put>
    bool put_with(const Put& put);

    std::mutex mutex_;
    Taken held_;
    // The receiver was woken and has not taken yet.
    bool woken_ = false;
    bool closed_ = false;
};

// The batch's callbacks into this inbox; `wake` runs on the batch's thread,
// outside the inbox's lock, when the receiver is to be woken.
CheckCallbacks callbacks_into(const std::shared_ptr<CheckInbox>& inbox, std::function<void()> wake);

}  // namespace korvane_pc
