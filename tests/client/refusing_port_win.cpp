#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>
#include <string>

#include "tests/client/client_test_support.h"

namespace korvane::testing {

namespace {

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

bool SilentPort::wait_for_request() {
    const auto listener = static_cast<SOCKET>(listener_.socket());
    if (!readable(listener)) return false;
    const SOCKET socket = ::accept(listener, nullptr, nullptr);
    if (socket == INVALID_SOCKET) return false;
    accepted_.push_back(static_cast<std::uintptr_t>(socket));
    char byte = 0;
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
