#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "tests/support/loopback_address.h"
#include "tests/support/loopback_socket.h"

namespace korvane::testing {

LoopbackSocket open_loopback_socket(std::optional<int> backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("no socket: ") + std::strerror(errno));
    sockaddr_in address = loopback_address(0);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        (backlog && ::listen(fd, *backlog) != 0)) {
        // Kept before close, which may change errno and so hide the reason.
        const int error = errno;
        ::close(fd);
        throw std::runtime_error(std::string("cannot open a loopback port: ") + std::strerror(error));
    }
    return {static_cast<std::uintptr_t>(fd), ntohs(address.sin_port)};
}

void close_socket(std::uintptr_t socket) { ::close(static_cast<int>(socket)); }

}  // namespace korvane::testing
