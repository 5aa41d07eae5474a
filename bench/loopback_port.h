#pragma once

#include <string>
#include <thread>

namespace korvane::bench {

// A loopback port: listening, with a thread that accepts and closes every
// connection, or bound and never listening, so that connecting is refused.
class LoopbackPort {
public:
    explicit LoopbackPort(bool listening);
    ~LoopbackPort();
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;

    std::string port() const { return std::to_string(port_); }

private:
    int fd_;
    int port_ = 0;
    std::thread acceptor_;
};

}  // namespace korvane::bench
