#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "tests/checks/check_test_support.h"
#include "tests/support/loopback_address.h"

namespace korvane::testing {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

}  // namespace

// A backlog of 0 leaves room for one connection in the queue; the kernel
// drops the requests that find it full.
HangingPort::HangingPort() : ListeningPort(0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("no socket");
    const sockaddr_in address = loopback_address(port());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        fail("cannot fill the listener's queue");
    }
    filler_ = static_cast<std::uintptr_t>(fd);
}

HangingPort::~HangingPort() { ::close(static_cast<int>(filler_)); }

ClosingPort::ClosingPort() : ListeningPort(SOMAXCONN) {
    acceptor_ = std::thread([fd = static_cast<int>(socket_)] {
        for (int accepted; (accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) ::close(accepted);
    });
}

// Ends the accept loop; the listener closes after it.
ClosingPort::~ClosingPort() {
    ::shutdown(static_cast<int>(socket_), SHUT_RDWR);
    acceptor_.join();
}

}  // namespace korvane::testing
