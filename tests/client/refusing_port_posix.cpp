#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/client/client_test_support.h"

namespace korvane::testing {

namespace {

constexpr int kHangGuardMs = 60'000;

// False after 60 seconds as well as on a poll error, so a test fails instead of hanging.
bool readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, kHangGuardMs) == 1;
}

}  // namespace

bool SilentPort::wait_for_request() {
    const int listener = static_cast<int>(listener_.socket());
    if (!readable(listener)) return false;
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return false;
    accepted_.push_back(static_cast<std::uintptr_t>(fd));
    char byte = 0;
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
