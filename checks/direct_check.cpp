#include "checks/direct_check.h"

#include <optional>
#include <stop_token>

#include "client/call_stopped.h"
#include "direct_engine.h"
#include "stop_bell.h"

namespace korvane_pc {

struct DirectCheckStop::Impl {
    std::stop_source source;
    StopBell bell;
};

DirectCheckStop::DirectCheckStop() : impl_(std::make_unique<Impl>()) {}
DirectCheckStop::~DirectCheckStop() = default;

void DirectCheckStop::stop() {
    impl_->source.request_stop();
    impl_->bell.ring();
}

namespace {

// The engine of the bulk checks on this one row, on the calling thread, so
// that a row's single and bulk results never differ.
void check_one(const std::string& host, std::int64_t port, std::chrono::milliseconds timeout,
               const std::stop_token& stop, StopBell& bell) {
    std::optional<CheckResult> result;
    ResultSink sink([&](const CheckResult& outcome) { result = outcome; }, stop);
    DirectEngine engine(
        [&](std::size_t) {
            return DirectTarget{0, host, port};
        },
        1, DirectSettings{1, timeout, 0});
    engine.run(sink, stop, bell);
    if (stop.stop_requested()) throw korvane_client::CallStopped();
    if (!result || result->outcome != CheckOutcome::Live) {
        throw DirectCheckError(result ? result->error : "no result");
    }
}

}  // namespace

void check_tcp_connect(const std::string& host, std::int64_t port, std::chrono::milliseconds timeout) {
    StopBell bell;
    check_one(host, port, timeout, std::stop_token(), bell);
}

void check_tcp_connect(const std::string& host, std::int64_t port, std::chrono::milliseconds timeout,
                       const DirectCheckStop& stop) {
    check_one(host, port, timeout, stop.impl().source.get_token(), stop.impl().bell);
}

}  // namespace korvane_pc
