#include "tools/demo_service/loopback_listeners.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace korvane::demo {

namespace {

// Must directly follow the failed call, since another call could change errno.
[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("loopback port: ") + what + ": " + std::strerror(errno));
}

// A socket bound to an ephemeral port of 127.0.0.1; returns its port.
int bind_loopback(int socket) {
    // The port stays 0, which lets the system pick a free one; getsockname() then reads back the
    // choice.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("bind");
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) fail("getsockname");
    return ntohs(address.sin_port);
}

int new_socket(int flags) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    if (socket < 0) fail("socket");
    return socket;
}

}  // namespace

LoopbackListeners::LoopbackListeners(int listening_count) {
    try {
        if (::pipe2(wake_, O_CLOEXEC) != 0) fail("pipe");
        for (int i = 0; i < listening_count; ++i) {
            // Non-blocking, so that a connection gone before accept() cannot
            // stall the loop.
            const int socket = new_socket(SOCK_NONBLOCK);
            // Stored before bind and listen, so that the cleanup below also closes a socket on
            // which one of them fails.
            sockets_.push_back(socket);
            ports_.push_back(bind_loopback(socket));
            if (::listen(socket, 64) != 0) fail("listen");
        }
        // Keeping this socket bound holds the port, so no other program can start listening there.
        refusing_socket_ = new_socket(0);
        refusing_port_ = bind_loopback(refusing_socket_);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so everything opened
        // so far is closed here.
        for (const int socket : sockets_) ::close(socket);
        if (refusing_socket_ >= 0) ::close(refusing_socket_);
        for (const int end : wake_)
            if (end >= 0) ::close(end);
        throw;
    }
    // Started last: the thread reads sockets_ without a lock, and the list is not changed from
    // here on.
    acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackListeners::~LoopbackListeners() {
    const char byte = 0;
    while (::write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    // Closing first could leave poll() watching descriptor numbers that have been given to
    // something else.
    acceptor_.join();
    for (const int socket : sockets_) ::close(socket);
    ::close(refusing_socket_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void LoopbackListeners::accept_loop() {
    std::vector<pollfd> watched;
    // The pipe takes index 0 and the sockets follow from 1, which the loop below relies on.
    watched.push_back({wake_[0], POLLIN, 0});
    for (const int socket : sockets_) watched.push_back({socket, POLLIN, 0});
    for (;;) {
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Any event on the pipe ends the thread, so its byte is never read.
        if (watched[0].revents != 0) return;
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if ((watched[i].revents & POLLIN) == 0) continue;
            // A liveness check only opens and closes: nothing to serve.
            const int connection = ::accept4(watched[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) ::close(connection);
        }
    }
}

}  // namespace korvane::demo
