#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>
#include <string>

#include "tests/checks/check_test_support.h"
#include "tests/support/winsock_win.h"

namespace korvane::testing {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": error " + std::to_string(WSAGetLastError()));
}

}  // namespace

// A backlog of 0 leaves room for one connection in the queue; the system
// drops the requests that find it full.
HangingPort::HangingPort() : ListeningPort(0) {
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) fail("no socket");
    const sockaddr_in address = loopback_address(port());
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = WSAGetLastError();
        ::closesocket(socket);
        WSASetLastError(error);
        fail("cannot fill the listener's queue");
    }
    filler_ = static_cast<std::uintptr_t>(socket);
}

// The filler closes first; the base destructor then closes the listener.
HangingPort::~HangingPort() { ::closesocket(static_cast<SOCKET>(filler_)); }

ClosingPort::ClosingPort() : ListeningPort(SOMAXCONN) {
    acceptor_ = std::thread([socket = static_cast<SOCKET>(socket_)] {
        for (SOCKET accepted; (accepted = ::accept(socket, nullptr, nullptr)) != INVALID_SOCKET;) {
            ::closesocket(accepted);
        }
    });
}

// Closing the listener ends the accept loop; the base closes nothing more.
ClosingPort::~ClosingPort() {
    ::closesocket(static_cast<SOCKET>(socket_));
    socket_ = static_cast<std::uintptr_t>(INVALID_SOCKET);
    acceptor_.join();
}

}  // namespace korvane::testing
