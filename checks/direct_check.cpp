#include "checks/direct_check.h"

#include <optional>
#include <stop_token>

#include "direct_engine.h"

namespace korvane_pc {

// The engine of the bulk checks on this one row, on the calling thread, so
// that a row's single and bulk results never differ.
void check_tcp_connect(const std::string& host, std::int64_t port, std::chrono::milliseconds timeout) {
    std::optional<CheckResult> result;
    const std::stop_token never;
    ResultSink sink([&](const CheckResult& outcome) { result = outcome; }, never);
    DirectEngine engine(
        [&](std::size_t) {
            return DirectTarget{0, host, port};
        },
        1, DirectSettings{1, timeout, 0});
    StopBell bell;
    engine.run(sink, never, bell);
    if (!result || result->outcome != CheckOutcome::Live) {
        throw DirectCheckError(result ? result->error : "no result");
    }
}

}  // namespace korvane_pc
