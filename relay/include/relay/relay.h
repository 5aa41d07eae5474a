#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "relay/bypass.h"
#include "relay/upstream.h"

namespace korvane {

// A refusal or fault of the upstream that the user has to hear about: told
// once per upstream setting, not once per connection.
struct UpstreamFailure {
    enum class Kind {
        LoginRefused,  // 407, or the SOCKS5 login refused (or asked for and not set)
        Unreachable,   // the proxy could not be connected to in time
        BadAnswer,     // the proxy answered something no proxy of its kind says
    };
    Kind kind = Kind::Unreachable;
    std::string host;  // the upstream's address and port
    std::uint16_t port = 0;
    // The HTTP status (407), or the SOCKS5 reply code; 0 when there is none.
    int code = 0;
    // For the status line, e.g. "Proxy 10.0.0.5:3128 từ chối đăng nhập (407)".
    std::string text;
    bool operator==(const UpstreamFailure&) const = default;
};

struct RelaySettings {
    // The local port on 127.0.0.1; 0 = a free one. A given port that is
    // taken is replaced by a free one when take_free_port_if_busy, else
    // start() fails.
    std::uint16_t port = 0;
    bool take_free_port_if_busy = true;
    Upstream upstream;
    // The user's own destinations that go direct, beside the local ones.
    BypassList bypass;
    // Loopback, private and link-local addresses and single-label names go
    // direct. Tests switch it off, since their destinations are on loopback.
    bool bypass_local_destinations = true;

    // A client that sends nothing for this long while the relay waits for
    // its request is closed.
    std::chrono::milliseconds idle_timeout{std::chrono::seconds(30)};
    // Connecting to the upstream (or a direct destination) and its
    // handshake, each wait of it.
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
    // A tunnel, or a request waiting for its answer, with no byte either
    // way for this long is closed.
    std::chrono::milliseconds transfer_idle_timeout{std::chrono::minutes(5)};
    // Local clients at once; those beyond are closed at once.
    std::size_t max_connections = 4096;
    // A request or answer head larger than this is refused (431 / 502).
    std::size_t max_head_bytes = 64 * 1024;
    // Trusted authorities for TLS to the proxy, in place of the system's
    // (tests). Empty: the system's.
    std::filesystem::path tls_authority_file;
};

// What the relay is doing, read from any thread.
struct RelayState {
    bool running = false;
    std::uint16_t port = 0;
    // The port asked for was taken and another one chosen.
    bool asked_port_was_busy = false;
    // The upstream's kind, address, port and user name (never its password).
    UpstreamKind upstream_kind = UpstreamKind::Http;
    std::string upstream_host;
    std::uint16_t upstream_port = 0;
    std::string upstream_user;
    std::size_t connections_open = 0;
    std::uint64_t connections_total = 0;
    // Client connections closed at once because the limit was reached.
    std::uint64_t connections_refused = 0;
    // Bytes from the local clients towards their destinations, and back.
    std::uint64_t bytes_sent = 0;
    std::uint64_t bytes_received = 0;
    std::optional<UpstreamFailure> last_failure;
};

// Called on the relay's own thread; the window turns them into queued
// calls. Never given a password, a URL or any traffic.
struct RelayCallbacks {
    // One line when the relay starts, changes upstream or stops.
    std::function<void(std::string_view)> log;
    // Once per upstream setting and kind of failure.
    std::function<void(const UpstreamFailure&)> upstream_failure;
};

// The local proxy on 127.0.0.1 that carries the system proxy's traffic to
// the row in use with its login: HTTP (CONNECT and absolute-form requests)
// and SOCKS5 (and SOCKS4/4a) in on one port, told apart by the first byte;
// http, https and socks5 out. Runs one event loop on a thread of its own;
// every public function may be called from any thread.
class Relay {
public:
    // Listens at once and starts the relay's thread. Throws RelayError when
    // the port cannot be had or the upstream cannot be spoken to.
    static std::unique_ptr<Relay> start(const RelaySettings& settings, RelayCallbacks callbacks = {});

    // Stops: closes the port and every connection, then ends the thread.
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    // New connections (and the next request of a kept-alive one) go to the
    // new upstream from the moment this returns; open tunnels finish on the
    // old one. Throws RelayError for an upstream the relay cannot speak, and
    // then keeps the old one.
    void set_upstream(const Upstream& upstream);
    void set_bypass(BypassList bypass);

    std::uint16_t port() const;
    RelayState state() const;

    // Ends the relay now; the destructor does it too. Idempotent.
    void stop();

private:
    struct Impl;
    explicit Relay(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvane
