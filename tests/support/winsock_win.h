#pragma once

// Windows only: what the tests' loopback sockets need of Winsock.
#include <winsock2.h>

namespace korvane::testing {

// Starts Winsock once for the process; throws when it cannot start.
void start_winsock();

// 127.0.0.1 and a port (0: any), as Winsock takes it (loopback_address.h
// for POSIX).
sockaddr_in loopback_address(int port);

}  // namespace korvane::testing
