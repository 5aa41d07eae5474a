#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>
#include <string>

#include "tests/support/loopback_socket.h"
#include "tests/support/winsock_win.h"

namespace korvane::testing {

void start_winsock() {
    // The static runs the lambda once, even when several threads call, and keeps its result: after
    // a failed start each later call throws the same error without another try.
    static const int started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) throw std::runtime_error("Winsock cannot start: error " + std::to_string(started));
}

sockaddr_in loopback_address(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    return address;
}

LoopbackSocket open_loopback_socket(std::optional<int> backlog) {
    start_winsock();
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET)
        throw std::runtime_error("no socket: error " + std::to_string(WSAGetLastError()));
    sockaddr_in address = loopback_address(0);
    int length = sizeof address;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        (backlog && ::listen(socket, *backlog) != 0)) {
        // Kept before closesocket, which may set another error.
        const int error = WSAGetLastError();
        ::closesocket(socket);
        throw std::runtime_error("cannot open a loopback port: error " + std::to_string(error));
    }
    return {static_cast<std::uintptr_t>(socket), ntohs(address.sin_port)};
}

void close_socket(std::uintptr_t socket) { ::closesocket(static_cast<SOCKET>(socket)); }

}  // namespace korvane::testing
