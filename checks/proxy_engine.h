#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "check_engine.h"
#include "proxy_target.h"

namespace korvane_pc {

struct ProxyCheckSettings {
    std::string check_url;
    std::size_t in_flight = 256;
    std::chrono::milliseconds timeout{std::chrono::seconds(10)};
    std::optional<std::filesystem::path> ca_file;
};

// Checks through the proxies, many at once on one curl multi handle that
// one thread drives: at most in_flight checks, each refilled as one ends; a
// stop wakes the wait at once. Each check is a GET of the check URL on a
// fresh connection through the row's proxy, with its user name and
// password; live on a 2xx answer, whose body (64 bytes at most) is the exit
// IP when it is an IP address. An https row goes through the proxy's
// CONNECT, or over TLS to the proxy when it turns out to speak TLS; a proxy
// that speaks another protocol than the row's is named; a detection finds
// the protocol first. The time-out bounds the whole of each check.
class ProxyEngine final : public CheckEngine {
public:
    using Targets = std::function<ProxyTarget(std::size_t index)>;

    ProxyEngine(Targets targets, std::size_t count, ProxyCheckSettings settings);
    void run(ResultSink& sink, std::stop_token stop, StopBell& bell) override;

private:
    Targets targets_;
    std::size_t count_;
    ProxyCheckSettings settings_;
};

}  // namespace korvane_pc
