#pragma once

#include <cstdint>
#include <optional>

namespace korvane::testing {

// A TCP socket on a port of 127.0.0.1 that the system picks.
struct LoopbackSocket {
    std::uintptr_t socket = 0;  // a file descriptor, or a Winsock SOCKET
    int port = 0;
};

// Bound, and listening with `backlog` when one is given (bound alone, a
// connection to it is refused). Throws, saying why, when there is none.
LoopbackSocket open_loopback_socket(std::optional<int> backlog);
void close_socket(std::uintptr_t socket);

// A loopback socket held for as long as the object lives, so that no one
// else takes its port: bound alone (connections refused) or listening.
class HeldLoopbackSocket {
public:
    explicit HeldLoopbackSocket(std::optional<int> backlog) : held_(open_loopback_socket(backlog)) {}
    ~HeldLoopbackSocket() { close_socket(held_.socket); }
    HeldLoopbackSocket(const HeldLoopbackSocket&) = delete;
    HeldLoopbackSocket& operator=(const HeldLoopbackSocket&) = delete;
    std::uintptr_t socket() const { return held_.socket; }
    int port() const { return held_.port; }

private:
    LoopbackSocket held_;
};

}  // namespace korvane::testing
