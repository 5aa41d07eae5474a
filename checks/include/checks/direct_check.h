#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace korvane_pc {

// Why a direct connection check failed: refused, timed out, a name that
// does not resolve, a port outside the TCP range.
class DirectCheckError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opens a TCP connection to host (an IP address or a name) and port and
// closes it at once; nothing is sent. Each address the host resolves to is
// tried in turn, each with its own time-out, until one connects. Throws
// DirectCheckError with the last failure when none does.
void check_tcp_connect(const std::string& host, std::int64_t port, std::chrono::milliseconds timeout);

// Ends a check_tcp_connect running on another thread early.
class DirectCheckStop {
public:
    DirectCheckStop();
    ~DirectCheckStop();
    DirectCheckStop(const DirectCheckStop&) = delete;
    DirectCheckStop& operator=(const DirectCheckStop&) = delete;

    // From any thread, before or during the check.
    void stop();

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// The same check, ended by a stop of stop with korvane_client::CallStopped.
void check_tcp_connect(const std::string& host, std::int64_t port, std::chrono::milliseconds timeout,
                       const DirectCheckStop& stop);

}  // namespace korvane_pc
