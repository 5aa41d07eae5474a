#pragma once

#include <functional>
#include <memory>

#include "checks/check_inbox.h"
#include "checks/check_runner.h"

class QObject;
class QTimer;

namespace korvane_pc {

class ProxyRow;
class WindowSettings;

// One check through a row's proxy off the GUI thread, as a bulk check
// through the proxy makes it, its result handed to `done` on the thread of
// `context`. One at a time; a new start ends the last one's thread first.
// Its end stops a check under way, waits for its thread and drops a result
// not yet handed over.
class SingleCheck {
public:
    using Done = std::function<void(const CheckResult& result)>;

    // context outlives this object; done runs on its thread.
    SingleCheck(QObject* context, Done done);
    ~SingleCheck();
    SingleCheck(const SingleCheck&) = delete;
    SingleCheck& operator=(const SingleCheck&) = delete;

    // False when the check could not start (its result never comes).
    bool start(const ProxyRow& row, const WindowSettings& settings);

private:
    QObject* context_;
    Done done_;
    std::shared_ptr<CheckInbox> inbox_;
    // Last, so that its thread ends before anything it hands results to.
    std::unique_ptr<CheckRunner> runner_;
};

// Calls tick on the GUI thread once a second from now on: the pace at which
// the watch and the timed rotation look at the table (tests call their
// tick() with a clock of their own instead).
void tick_every_second(QTimer& timer, QObject* context, std::function<void()> tick);

}  // namespace korvane_pc
