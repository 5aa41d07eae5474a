#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>
#include <string>

#include "tests/client/client_test_support.h"

namespace korvane::testing {

RefusingPort::RefusingPort() {
    static const int started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) throw std::runtime_error("Winsock cannot start: error " + std::to_string(started));
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET)
        throw std::runtime_error("no socket: error " + std::to_string(WSAGetLastError()));
    // Bound and never listening: a connection to it is refused.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = WSAGetLastError();
        ::closesocket(socket);
        throw std::runtime_error("cannot bind a loopback port: error " + std::to_string(error));
    }
    socket_ = static_cast<std::uintptr_t>(socket);
    port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() { ::closesocket(static_cast<SOCKET>(socket_)); }

}  // namespace korvane::testing
