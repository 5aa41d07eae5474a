#pragma once

#include <atomic>
#include <thread>
#include <vector>

namespace korvane::demo {

// Real TCP ports on 127.0.0.1 for the sample list: some listen and accept
// (and at once close) every connection, so that a direct check finds them
// live; one is bound but never listens, so a connection to it is refused.
// Every port is held for the lifetime of this object, so no other program
// takes it meanwhile.
class LoopbackListeners {
public:
    explicit LoopbackListeners(int listening_count);
    ~LoopbackListeners();
    LoopbackListeners(const LoopbackListeners&) = delete;
    LoopbackListeners& operator=(const LoopbackListeners&) = delete;

    const std::vector<int>& listening_ports() const { return ports_; }
    int refusing_port() const { return refusing_port_; }

private:
    void accept_loop();

    std::vector<int> sockets_;
    std::vector<int> ports_;
    int refusing_socket_ = -1;
    int refusing_port_ = 0;
    int wake_[2] = {-1, -1};  // a byte here ends accept_loop
    std::thread acceptor_;
};

}  // namespace korvane::demo
