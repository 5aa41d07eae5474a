/*
 * Opens TCP sockets on loopback ports that the kernel picks, so that a connecting client is
 * accepted and closed at once, refused, or left waiting. Both constructors bind to port 0, read
 * the chosen port back with getsockname and keep it in host byte order for port(). One class may
 * run a thread that empties its queue; the other connects to itself once and never accepts, which
 * keeps its queue full while both sockets stay open.
 */
#include "bench/loopback_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace korvane::bench {

LoopbackPort::LoopbackPort(bool listening) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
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
    // The join comes before the close: once closed, the descriptor's number could be given to
    // another socket while the thread still calls accept on it.
    if (acceptor_.joinable()) acceptor_.join();
    ::close(fd_);
}

// A backlog of 0 leaves room for one connection in the queue.
HangingLoopbackPort::HangingLoopbackPort() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::listen(listener_, 0) != 0) {
        throw std::runtime_error("cannot make a loopback port");
    }
    port_ = ntohs(address.sin_port);
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // getsockname has put the real port into address, so this connects to the listener above. The
    // kernel completes the connection without an accept.
    if (filler_ < 0 || ::connect(filler_, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        throw std::runtime_error("cannot fill the loopback port's queue");
    }
}

HangingLoopbackPort::~HangingLoopbackPort() {
    ::close(filler_);
    ::close(listener_);
}

}  // namespace korvane::bench
