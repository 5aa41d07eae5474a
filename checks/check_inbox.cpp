#include "checks/check_inbox.h"

#include <iterator>
#include <utility>

namespace korvane_pc {

template <class Put>
bool CheckInbox::put_with(const Put& put) {
    const std::lock_guard lock(mutex_);
    if (closed_) return false;
    put(held_);
    return !std::exchange(woken_, true);
}

bool CheckInbox::put(const CheckResult& result) {
    return put_with([&](Taken& held) { held.results.push_back(result); });
}

bool CheckInbox::put(const BatchSummary& summary) {
    return put_with([&](Taken& held) { held.summary = summary; });
}

bool CheckInbox::put(const ConcurrencyNotice& notice) {
    return put_with([&](Taken& held) { held.notice = notice; });
}

void CheckInbox::take(Taken& into) {
    const std::lock_guard lock(mutex_);
    woken_ = false;
    if (into.results.empty()) {
        into.results.swap(held_.results);
    } else {
        into.results.insert(into.results.end(), std::make_move_iterator(held_.results.begin()),
                            std::make_move_iterator(held_.results.end()));
        held_.results.clear();
    }
    if (held_.summary) into.summary = std::exchange(held_.summary, std::nullopt);
    if (held_.notice) into.notice = std::exchange(held_.notice, std::nullopt);
}

void CheckInbox::close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
}

CheckCallbacks callbacks_into(const std::shared_ptr<CheckInbox>& inbox, std::function<void()> wake) {
    const auto shared_wake = std::make_shared<const std::function<void()>>(std::move(wake));
    return {
        [inbox, shared_wake](const CheckResult& result) {
            if (inbox->put(result)) (*shared_wake)();
        },
        [inbox, shared_wake](const BatchSummary& summary) {
            if (inbox->put(summary)) (*shared_wake)();
        },
        [inbox, shared_wake](const ConcurrencyNotice& notice) {
            if (inbox->put(notice)) (*shared_wake)();
        },
    };
}

}  // namespace korvane_pc
