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

// A loopback port whose listener's queue is full and never served: the
// kernel drops every connection request, so a connect neither opens nor is
// refused until the client gives up.
class HangingLoopbackPort {
public:
    HangingLoopbackPort();
    ~HangingLoopbackPort();
    HangingLoopbackPort(const HangingLoopbackPort&) = delete;
    HangingLoopbackPort& operator=(const HangingLoopbackPort&) = delete;

    std::string port() const { return std::to_string(port_); }

private:
    int listener_;
    int filler_ = -1;  // the one connection that fills the queue
    int port_ = 0;
};

}  // namespace korvane::bench
