/*
 * Tests whether a host and port accept a TCP connection, sending no data. The name is resolved to
 * a list of addresses, which are tried in turn until one connects; each attempt uses a
 * non-blocking socket so that poll can bound the wait. Helpers pass errno values up, and only
 * check_tcp_connect turns the last one into a DirectCheckError.
 */
#include "app/direct_check.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace korvane_pc {

namespace {

using Clock = std::chrono::steady_clock;

struct AddrInfoFree {
    void operator()(addrinfo* info) const noexcept { freeaddrinfo(info); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and reports whether that worked; the destructor then has
    // nothing left to do.
    int close() {
        const int result = ::close(fd_);
        // Cleared even when close failed, since the number may by then belong to another
        // descriptor that the destructor would close.
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

std::string errno_text(int error) { return std::strerror(error); }

// Waits until a non-blocking connect on fd has finished; 0 or an errno value.
int finish_connect(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Rounded up, so that 0.4 ms left still waits 1 ms instead of counting as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return ETIMEDOUT;
        pollfd entry{fd, POLLOUT, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30)));
        if (ready < 0) {
            // A signal only restarts the wait; the deadline is fixed, so repeated signals cannot
            // lengthen it.
            if (errno == EINTR) continue;
            return errno;
        }
        if (ready == 0) return ETIMEDOUT;
        // poll only tells that the attempt is over; SO_ERROR holds its outcome, 0 for success.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
        return error;
    }
}

// 0 when a connection to one address opened and closed again, else errno.
int connect_once(const addrinfo& address, std::chrono::milliseconds timeout) {
    Socket socket(
        ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol));
    if (socket.get() < 0) return errno;
    if (::connect(socket.get(), address.ai_addr, address.ai_addrlen) != 0) {
        // An interrupted connect carries on in the background, so EINTR is waited for just like
        // EINPROGRESS.
        if (errno != EINPROGRESS && errno != EINTR) return errno;
        if (const int error = finish_connect(socket.get(), timeout); error != 0) return error;
    }
    if (socket.close() != 0) return errno;
    return 0;
}

}  // namespace

void check_tcp_connect(const std::string& host, std::int64_t port, std::chrono::milliseconds timeout) {
    if (port < 0 || port > 65535) throw DirectCheckError("port must be 0-65535");
    // A C string would silently end the name at the NUL.
    if (host.find('\0') != std::string::npos) throw DirectCheckError("host name contains a NUL character");

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int resolved = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0) {
        // errno is meaningful only for EAI_SYSTEM; other results have their own texts.
        throw DirectCheckError(resolved == EAI_SYSTEM ? errno_text(errno) : ::gai_strerror(resolved));
    }
    const AddrInfoList addresses(found);

    int last_error = EADDRNOTAVAIL;
    for (const addrinfo* address = addresses.get(); address != nullptr; address = address->ai_next) {
        // Each address gets the full timeout: two silent addresses at 5 seconds take about 10,
        // besides the name lookup.
        last_error = connect_once(*address, timeout);
        if (last_error == 0) return;
    }
    throw DirectCheckError(last_error == ETIMEDOUT ? "timed out" : errno_text(last_error));
}

}  // namespace korvane_pc
