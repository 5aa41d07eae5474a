/*
 * Provides two loopback endpoints on POSIX sockets: one that is bound but never listens, so
 * connections to it are refused, and one that accepts connections and stays silent until told to
 * answer. Both hold their descriptor until destruction, which keeps the port number taken.
 * wait_for_request has to accept a connection before answer has anything to send to.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/client/client_test_support.h"

namespace korvane::testing {

RefusingPort::RefusingPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("no socket");
    // Zeroed, so sin_port is 0 and the system picks a free port. getsockname then writes the
    // chosen number back into address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot bind a loopback port");
    }
    socket_ = static_cast<std::uintptr_t>(fd);
    port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() { ::close(static_cast<int>(socket_)); }

namespace {

constexpr int kHangGuardMs = 60'000;

// False after 60 seconds as well as on a poll error, so a test fails instead of hanging.
bool readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, kHangGuardMs) == 1;
}

}  // namespace

SilentPort::SilentPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on a loopback port");
    }
    listener_ = static_cast<std::uintptr_t>(fd);
    port_ = ntohs(address.sin_port);
}

SilentPort::~SilentPort() {
    for (const std::uintptr_t fd : accepted_) ::close(static_cast<int>(fd));
    ::close(static_cast<int>(listener_));
}

bool SilentPort::wait_for_request() {
    const int listener = static_cast<int>(listener_);
    if (!readable(listener)) return false;
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return false;
    accepted_.push_back(static_cast<std::uintptr_t>(fd));
    char byte = 0;
    // A closed connection also counts as readable, but recv then gives 0, not 1. MSG_PEEK leaves
    // the byte unread.
    return readable(fd) && ::recv(fd, &byte, 1, MSG_PEEK) == 1;
}

void SilentPort::answer(const std::string& raw) {
    // Ended by a shutdown, and closed only with the port: a close with the
    // request still unread would reset the connection under the answer.
    for (; answered_ < accepted_.size(); ++answered_) {
        // answered_ outlives the call, so a later call serves only connections accepted since.
        const std::uintptr_t fd = accepted_[answered_];
        (void)::send(static_cast<int>(fd), raw.data(), raw.size(), MSG_NOSIGNAL);
        ::shutdown(static_cast<int>(fd), SHUT_WR);
    }
}

}  // namespace korvane::testing
