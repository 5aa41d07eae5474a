#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The platform's TCP sockets as the direct check uses them: one file per
// platform (POSIX sockets, Winsock).
namespace korvane_pc::tcp {

// A file descriptor or a Winsock SOCKET.
using NativeSocket = std::uintptr_t;
inline constexpr NativeSocket kNoSocket = ~NativeSocket{0};

// One address to connect to, as the system's resolver gave it.
struct Endpoint {
    int family = 0;
    int socktype = 0;
    int protocol = 0;
    std::vector<std::byte> address;  // the socket address
};

// The entries of a resolver's list (addrinfo, or ADDRINFOW on Windows), in
// its order.
template <class AddressInfo>
std::vector<Endpoint> endpoints_of(const AddressInfo* list) {
    std::vector<Endpoint> endpoints;
    for (const AddressInfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        const auto* bytes = reinterpret_cast<const std::byte*>(entry->ai_addr);
        endpoints.push_back({entry->ai_family, entry->ai_socktype, entry->ai_protocol,
                             std::vector<std::byte>(bytes, bytes + entry->ai_addrlen)});
    }
    return endpoints;
}

// The addresses a host resolved to, in the resolver's order, or why it did
// not resolve.
struct Resolution {
    std::vector<Endpoint> endpoints;
    std::optional<std::string> error;
};

// Why this process cannot use sockets, or nothing when it can.
std::optional<std::string> sockets_unavailable();

// The address of an IP literal, found without asking any resolver; nothing
// when host is no IP literal. The same addresses resolve() gives it.
std::optional<std::vector<Endpoint>> literal_endpoints(const std::string& host, std::int64_t port);
// The system's resolution of a host name; blocks as long as the resolver.
Resolution resolve(const std::string& host, std::int64_t port);
// The failure of a name that the system says is unknown.
std::string unknown_name_text();

// Failure codes are errno values, or Winsock's.
int timed_out_code();
int no_address_code();
// "timed out" for timed_out_code(), else the system's text.
std::string failure_text(int code);

// Descriptors this process may still open (its soft limit less those open
// now); nothing where sockets are not counted against such a limit.
std::optional<std::size_t> free_descriptors();
// See checks/open_files.h.
std::optional<std::size_t> raise_descriptor_limit();

struct ConnectStart {
    // Valid while the connection is being opened, or when it opened at once
    // (error 0, pending false); the caller closes it.
    NativeSocket socket = kNoSocket;
    bool pending = false;
    // Why the attempt failed at once; its socket is closed already.
    int error = 0;
};

// Starts a plain non-blocking connection to one address, for a caller that
// waits on the socket itself.
ConnectStart start_connect(const Endpoint& endpoint);
// The outcome of a connection that became writable: 0 when it opened.
int connect_error(NativeSocket socket);
// Closes a socket whose outcome no longer matters.
void discard(NativeSocket socket) noexcept;

// One non-blocking send or receive: bytes moved, or why none were.
struct IoResult {
    std::size_t bytes = 0;
    bool would_block = false;
    bool closed = false;  // the peer ended the connection (receive)
    int error = 0;
};
IoResult send_some(NativeSocket socket, const void* data, std::size_t size);
IoResult receive_some(NativeSocket socket, void* data, std::size_t size);

// Opens many connections at once and tells how each ended: POSIX sockets
// multiplexed by poll, or on Windows ConnectEx on one I/O completion port,
// which knows no limit of sockets per wait. Each connection that opens is
// closed at once. wake() from any thread cuts a wait short when the waiter
// was made wakeable.
class ConnectWaiter {
public:
    explicit ConnectWaiter(bool wakeable);
    // Abandons every connection still being opened.
    ~ConnectWaiter();
    ConnectWaiter(const ConnectWaiter&) = delete;
    ConnectWaiter& operator=(const ConnectWaiter&) = delete;

    struct Started {
        // Still being opened: its end comes from wait() under its tag.
        bool pending = false;
        // Otherwise: 0 when it opened (and closed) at once, else why not.
        int error = 0;
    };
    // tag: the caller's, below capacity() and not pending already.
    Started start(const Endpoint& endpoint, std::size_t tag);
    // Gives up the connection being opened under tag; wait() never tells of it.
    void abandon(std::size_t tag) noexcept;

    void wake() noexcept;

    struct Finished {
        std::size_t tag;
        int error;  // 0 when the connection opened and closed cleanly
    };
    // Waits until a connection has finished opening, wake() is called or the
    // time-out (none: no limit) passes; adds what finished to finished.
    void wait(std::optional<std::chrono::milliseconds> timeout, std::vector<Finished>& finished);

    // The most connections being opened that one waiter takes at once.
    static std::size_t capacity();
    // The waiters, each on a thread of its own, that many connections at
    // once are best spread over here.
    static std::size_t best_threads();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvane_pc::tcp
