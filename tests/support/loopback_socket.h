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

}  // namespace korvane::testing
