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

struct ConnectStart {
    // Valid while the connection is being opened, or when it opened at once
    // (error 0, pending false); the caller closes it.
    NativeSocket socket = kNoSocket;
    bool pending = false;
    // Why the attempt failed at once; its socket is closed already.
    int error = 0;
};

// Starts a non-blocking connection to one address.
ConnectStart start_connect(const Endpoint& endpoint);
// Closes a socket whose connection opened: 0, or why closing failed.
int close_connected(NativeSocket socket);
// Closes a socket whose outcome no longer matters.
void discard(NativeSocket socket) noexcept;

// Waits for connections being opened. wake() from any thread cuts a wait
// short when the waiter was made wakeable.
class ConnectWaiter {
public:
    explicit ConnectWaiter(bool wakeable);
    ~ConnectWaiter();
    ConnectWaiter(const ConnectWaiter&) = delete;
    ConnectWaiter& operator=(const ConnectWaiter&) = delete;

    void wake() noexcept;

    struct Finished {
        std::size_t index;  // into the sockets waited for
        int error;          // 0 when the connection opened
    };
    // Waits until one of sockets has finished opening, wake() is called or
    // the time-out (none: no limit) passes; adds what finished to finished.
    void wait(const std::vector<NativeSocket>& sockets, std::optional<std::chrono::milliseconds> timeout,
              std::vector<Finished>& finished);

    // The most connections being opened that one waiter takes at once.
    static std::size_t capacity();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvane_pc::tcp
