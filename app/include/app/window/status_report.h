#pragma once

#include <functional>
#include <string_view>
#include <utility>

namespace korvane_pc {

// How a part of the window reports to the user: through the window's status
// line, which writes every text to the application log as well.
class StatusReport {
public:
    // status(prefix, msg): the window's _status.
    using Status = std::function<void(std::string_view prefix, std::string_view msg)>;

    explicit StatusReport(Status status) : status_(std::move(status)) {}

    // Just before a call or a check that takes a while.
    void call(std::string_view msg) const { status_("CALL", msg); }
    void info(std::string_view msg) const { status_("INFO", msg); }
    void ok(std::string_view msg) const { status_("OK", msg); }
    void fail(std::string_view msg) const { status_("FAIL", msg); }

private:
    Status status_;
};

}  // namespace korvane_pc
