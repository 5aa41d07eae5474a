/*
 * Holds one IPv4 loopback TCP socket for the object's lifetime; when listening, a thread accepts
 * until the destructor shuts the socket down, joins the thread and closes the descriptor.
 */
#include "bench/loopback_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace korvane::bench {

LoopbackPort::LoopbackPort(bool listening) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // sin_port stays 0, so bind lets the kernel pick a free port, which getsockname then writes
    // back here.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        (listening && ::listen(fd_, SOMAXCONN) != 0)) {
        throw std::runtime_error("cannot make a loopback port");
    }
    port_ = ntohs(address.sin_port);
    if (listening) {
        acceptor_ = std::thread([fd = fd_] {
            for (int accepted; (accepted = ::accept(fd, nullptr, nullptr)) >= 0;) ::close(accepted);
        });
    }
}

LoopbackPort::~LoopbackPort() {
    // Ends the accept loop.
    ::shutdown(fd_, SHUT_RDWR);
    // Joined before the close, so accept cannot run on a descriptor number already reused; a
    // refusing port has no thread to join.
    if (acceptor_.joinable()) acceptor_.join();
    ::close(fd_);
}

}  // namespace korvane::bench
