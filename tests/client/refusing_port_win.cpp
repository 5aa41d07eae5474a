/*
 * Provides the same two kinds of loopback endpoint on Winsock: a port that refuses connections and
 * one that accepts them but answers only when told to. Each constructor starts Winsock before its
 * first socket call and keeps its socket until destruction, so the port number stays taken
 * meanwhile. wait_for_request collects connections in accepted_, and answer then works through
 * them.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>
#include <string>

#include "tests/client/client_test_support.h"

namespace korvane::testing {

namespace {

// The static initialiser runs once, even with several threads, and its result is kept: later calls
// do not start Winsock again, and after a failure each of them throws. WSAStartup returns its
// error code directly, so WSAGetLastError is not asked.
void start_winsock() {
    static const int started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) throw std::runtime_error("Winsock cannot start: error " + std::to_string(started));
}

bool readable(SOCKET socket) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    timeval hang_guard{60, 0};
    // Winsock ignores the first argument of select. A timeout gives 0 and an error gives -1, so
    // both come out as false.
    return ::select(0, &set, nullptr, nullptr, &hang_guard) == 1;
}

}  // namespace

RefusingPort::RefusingPort() {
    start_winsock();
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET)
        throw std::runtime_error("no socket: error " + std::to_string(WSAGetLastError()));
    // Bound and never listening: a connection to it is refused.
    sockaddr_in address{};
    // sin_port stays 0 from the initialiser, which lets the system choose a free port for
    // getsockname to report.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Read before closesocket, which may replace the thread's last error.
        const int error = WSAGetLastError();
        ::closesocket(socket);
        throw std::runtime_error("cannot bind a loopback port: error " + std::to_string(error));
    }
    socket_ = static_cast<std::uintptr_t>(socket);
    port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() { ::closesocket(static_cast<SOCKET>(socket_)); }

SilentPort::SilentPort() {
    start_winsock();
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET)
        throw std::runtime_error("no socket: error " + std::to_string(WSAGetLastError()));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(socket, 8) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = WSAGetLastError();
        ::closesocket(socket);
        throw std::runtime_error("cannot listen on a loopback port: error " + std::to_string(error));
    }
    listener_ = static_cast<std::uintptr_t>(socket);
    port_ = ntohs(address.sin_port);
}

SilentPort::~SilentPort() {
    for (const std::uintptr_t socket : accepted_) ::closesocket(static_cast<SOCKET>(socket));
    ::closesocket(static_cast<SOCKET>(listener_));
}

bool SilentPort::wait_for_request() {
    const auto listener = static_cast<SOCKET>(listener_);
    if (!readable(listener)) return false;
    const SOCKET socket = ::accept(listener, nullptr, nullptr);
    if (socket == INVALID_SOCKET) return false;
    accepted_.push_back(static_cast<std::uintptr_t>(socket));
    char byte = 0;
    // The peek returns 0 when the peer closed without sending, so only a byte that really arrived
    // counts.
    return readable(socket) && ::recv(socket, &byte, 1, MSG_PEEK) == 1;
}

void SilentPort::answer(const std::string& raw) {
    // Ended by a shutdown, and closed only with the port: a close with the
    // request still unread would reset the connection under the answer.
    for (; answered_ < accepted_.size(); ++answered_) {
        // Starts where the last call stopped, so no connection is answered twice.
        const std::uintptr_t fd = accepted_[answered_];
        (void)::send(static_cast<SOCKET>(fd), raw.data(), static_cast<int>(raw.size()), 0);
        ::shutdown(static_cast<SOCKET>(fd), SD_SEND);
    }
}

}  // namespace korvane::testing
