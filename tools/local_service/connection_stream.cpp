/*
 * Carries bytes between cpp-httplib and one accepted socket, through OpenSSL when ssl_ is set and
 * straight through recv and send otherwise. For TLS, open() has to succeed before anything is read
 * or written. Reads and writes first pass wait_for, which gives up on the shared stopping flag or
 * after kPeerWait. Two flags alter the stream from then on: muted_ makes writes succeed without
 * sending, cut_ makes reads and unmuted writes fail.
 */
#include "tools/local_service/connection_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace korvane::local_service {

namespace {

// How long one read or write may wait for the peer, checked in short slices
// so that stopping the service is never held up.
constexpr auto kPeerWait = std::chrono::seconds(10);
constexpr int kSliceMs = 50;

// A family other than IPv4 or IPv6 gives an empty ip and leaves port as the caller set it.
void address_text(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

}  // namespace

ConnectionStream::ConnectionStream(socket_t socket, SSL_CTX* tls, const std::atomic<bool>& stopping)
    : socket_(socket), stopping_(stopping) {
    if (tls) ssl_ = SSL_new(tls);
}

// The stream owns the socket. SSL_shutdown tells the peer that the TLS stream ended properly, so
// it is left out after cut(), where the peer is meant to see a broken one. SSL_free comes before
// close because ssl_ still refers to the descriptor.
ConnectionStream::~ConnectionStream() {
    if (ssl_) {
        if (!cut_) SSL_shutdown(ssl_);
        SSL_free(ssl_);
    }
    ::shutdown(socket_, SHUT_RDWR);
    ::close(socket_);
}

bool ConnectionStream::open() {
    if (!ssl_) return true;
    if (SSL_set_fd(ssl_, socket_) != 1) return false;
    // The socket blocks; bound the handshake so a silent peer cannot hold a
    // service thread for ever.
    timeval limit{};
    limit.tv_sec = 10;
    // These limits stay on the socket after the handshake, so they also bound an SSL_read that
    // finds only part of a record.
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return SSL_accept(ssl_) == 1;
}

bool ConnectionStream::wait_for(short events) const {
    // OpenSSL may hold decrypted bytes that poll cannot see: if a record brings 100 bytes and the
    // caller reads 40, the other 60 are pending while the socket itself may stay silent.
    if (events == POLLIN && ssl_ && SSL_pending(ssl_) > 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + kPeerWait;
    while (!stopping_ && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{socket_, events, 0};
        const int ready = ::poll(&entry, 1, kSliceMs);
        // poll also reports a hang-up or an error this way, so true means that the next call has
        // something to report, not that data is there.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
    return false;
}

bool ConnectionStream::is_readable() const { return !cut_ && wait_for(POLLIN); }

bool ConnectionStream::is_writable() const { return muted_ || (!cut_ && wait_for(POLLOUT)); }

ssize_t ConnectionStream::read(char* ptr, size_t size) {
    if (cut_ || !wait_for(POLLIN)) return -1;
    ssize_t count = 0;
    if (ssl_) {
        // SSL_read takes an int length, hence the cap at 1 << 30. End of stream and errors both
        // become -1 here, while a plain recv returns 0 when the peer closes in order.
        const int n = SSL_read(ssl_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)));
        count = n > 0 ? n : -1;
    } else {
        count = ::recv(socket_, ptr, size, 0);
    }
    if (count > 0) received_.append(ptr, static_cast<std::size_t>(count));
    return count;
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    // Tested before cut_, so a muted stream reports success even after cut(), and the caller sees
    // no failed write.
    if (muted_) return static_cast<ssize_t>(size);
    if (cut_ || !wait_for(POLLOUT)) return -1;
    if (ssl_) {
        const int n = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)));
        return n > 0 ? n : -1;
    }
    // MSG_NOSIGNAL turns a write to a vanished peer into -1 instead of a SIGPIPE, which by default
    // ends the process. Fewer bytes than asked may go out; send_all loops for that reason.
    return ::send(socket_, ptr, size, MSG_NOSIGNAL);
}

bool ConnectionStream::send_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(bytes.data(), bytes.size());
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void ConnectionStream::cut() {
    // Only shuts the socket down; the descriptor stays open until the destructor, so its number
    // cannot be reused while this object still holds it.
    cut_ = true;
    ::shutdown(socket_, SHUT_RDWR);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        address_text(address, ip, port);
    }
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        address_text(address, ip, port);
    }
}

}  // namespace korvane::local_service
