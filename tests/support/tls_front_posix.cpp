/*
 * Takes TLS connections on a loopback port and carries their decrypted bytes to a plain proxy on
 * 127.0.0.1. One acceptor thread starts a thread for each connection, which does the handshake,
 * connects to the backend and relays until a side ends. The mutex guards the open sockets, the
 * closing flag and the thread list. The destructor shuts the sockets down to wake blocked threads
 * and then joins them, as they all use Impl.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

#include "tests/support/loopback_address.h"
#include "tests/support/tls_front.h"
#include "tools/local_service/tls_server_context.h"

namespace korvane::testing {

namespace {

struct SslFree {
    void operator()(SSL* ssl) const noexcept { SSL_free(ssl); }
};

// Bytes both ways between the TLS client and the plain backend until
// either ends.
void relay(SSL* ssl, int client, int backend) {
    std::array<char, 16384> buffer{};
    for (;;) {
        // Bytes OpenSSL has read and decrypted already count as readable.
        if (SSL_pending(ssl) == 0) {
            // Made anew each round, so after EINTR both revents are zero and the loop polls again.
            std::array<pollfd, 2> fds{{{client, POLLIN, 0}, {backend, POLLIN, 0}}};
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
            // A hang-up or an error counts as well: the recv below then reports it and ends the
            // relay.
            if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t got = ::recv(backend, buffer.data(), buffer.size(), 0);
                if (got <= 0 || SSL_write(ssl, buffer.data(), static_cast<int>(got)) <= 0) return;
            }
            // With nothing from the client, SSL_read would block and hold up the backend's bytes.
            if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        }
        const int got = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()));
        if (got <= 0) return;
        // MSG_NOSIGNAL turns a write to a closed backend into an error; SIGPIPE would end the
        // whole test process.
        if (::send(backend, buffer.data(), static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) return;
    }
}

const local_service::TlsIdentity& front_identity() {
    static const local_service::TlsIdentity identity = local_service::make_self_signed_identity();
    return identity;
}

}  // namespace

struct TlsFront::Impl {
    const local_service::TlsIdentity& identity = front_identity();
    local_service::SslContext context = local_service::make_server_context(identity);
    int backend_port = 0;
    int listener = -1;
    int port = 0;
    std::thread acceptor;
    std::mutex mutex;
    bool closing = false;
    std::vector<int> open;  // the sockets of the connections under way
    std::vector<std::thread> connections;

    void serve(int client) {
        const sockaddr_in address = loopback_address(backend_port);
        const int backend = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        {
            // Listed before the handshake, so that the destructor can wake a thread that waits in
            // SSL_accept. A connection that gets here after the destructor's sweep finds closing
            // set and shuts its own client down.
            const std::lock_guard lock(mutex);
            open.push_back(client);
            if (backend >= 0) open.push_back(backend);
            if (closing) ::shutdown(client, SHUT_RDWR);
        }
        const std::unique_ptr<SSL, SslFree> ssl(SSL_new(context.get()));
        if (backend >= 0 && ssl && SSL_set_fd(ssl.get(), client) == 1 && SSL_accept(ssl.get()) == 1 &&
            ::connect(backend, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            relay(ssl.get(), client, backend);
        }
        // Unlisted and closed under one lock: otherwise the destructor could shut down a
        // descriptor number already given to another socket. A backend of -1 was never listed, so
        // erasing it changes nothing.
        const std::lock_guard lock(mutex);
        std::erase(open, client);
        std::erase(open, backend);
        ::close(client);
        if (backend >= 0) ::close(backend);
    }
};

TlsFront::TlsFront(int backend_port, const std::string& listen_address) : impl_(std::make_unique<Impl>()) {
    impl_->backend_port = backend_port;
    sockaddr_in address = loopback_address(0);
    // Loopback only: nothing off this machine may reach a test's proxy.
    if (::inet_pton(AF_INET, listen_address.c_str(), &address.sin_addr) != 1 ||
        (ntohl(address.sin_addr.s_addr) >> 24) != 127) {
        throw std::invalid_argument("the TLS front listens on 127.0.0.0/8 only, not " + listen_address);
    }
    impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = sizeof address;
    if (impl_->listener < 0 || ::bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::listen(impl_->listener, SOMAXCONN) != 0) {
        if (impl_->listener >= 0) ::close(impl_->listener);
        throw std::runtime_error(std::string("the TLS front cannot listen: ") + std::strerror(errno));
    }
    impl_->port = ntohs(address.sin_port);
    impl_->acceptor = std::thread([impl = impl_.get()] {
        for (int client; (client = ::accept4(impl->listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            const std::lock_guard lock(impl->mutex);
            impl->connections.emplace_back([impl, client] { impl->serve(client); });
        }
    });
}

TlsFront::~TlsFront() {
    // Ends the accept loop, then every connection.
    ::shutdown(impl_->listener, SHUT_RDWR);
    // With the acceptor gone no connection thread can be added, so the swap below takes them all.
    impl_->acceptor.join();
    std::vector<std::thread> connections;
    {
        const std::lock_guard lock(impl_->mutex);
        impl_->closing = true;
        for (const int fd : impl_->open) ::shutdown(fd, SHUT_RDWR);
        // Moved out to be joined without the lock, which serve needs in order to finish.
        connections.swap(impl_->connections);
    }
    for (std::thread& connection : connections) connection.join();
    ::close(impl_->listener);
}

int TlsFront::port() const { return impl_->port; }

const std::string& TlsFront::certificate_pem() const { return impl_->identity.certificate_pem; }

}  // namespace korvane::testing
