#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "relay/relay.h"
#include "tests/support/loopback_socket.h"

// What the relay's tests share: a relay with its callbacks recorded, a
// local program that fetches through it (libcurl), and a raw connection
// for what no well-behaved program sends.
namespace korvane::testing {

// The relay's callbacks, recorded; waits are hang guards, never verdicts.
class RelayRecorder {
public:
    RelayCallbacks callbacks();
    std::vector<UpstreamFailure> failures() const;
    std::vector<std::string> log_lines() const;
    // Fails the test when fewer than count have come within the guard.
    void wait_for_failures(std::size_t count, std::chrono::seconds guard = std::chrono::seconds(60));

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<UpstreamFailure> failures_;
    std::vector<std::string> lines_;
};

// The settings of a relay in a test: every destination is on loopback, so
// the local bypass is off and traffic goes through the upstream.
RelaySettings test_relay_settings(const Upstream& upstream);

// A file that holds these PEM certificates, for tls_authority_file; kept
// until the test program ends.
std::filesystem::path authority_file(const std::string& pem);

struct Fetched {
    long status = 0;
    std::string body;
    std::string error;  // curl's, when the transfer failed
};

struct FetchOptions {
    // How the local program speaks to the relay: "http" (absolute-form
    // requests), "http-tunnel" (CONNECT), "socks5h" (names to the relay),
    // "socks5" (addresses only), "socks4a".
    std::string way = "http";
    std::string method = "GET";
    std::string body;
    bool chunked = false;
    std::vector<std::string> headers;
    // A login the local program gives the relay, which must not go on.
    std::string proxy_login;
};

// A local program: fetches through the relay, one request after another on
// kept connections.
class Fetcher {
public:
    explicit Fetcher(int relay_port);
    ~Fetcher();
    Fetcher(const Fetcher&) = delete;
    Fetcher& operator=(const Fetcher&) = delete;

    Fetched fetch(const std::string& url, const FetchOptions& options = {});
    // Connections curl opened to the relay so far.
    long connections_made() const { return connections_; }

private:
    void* handle_;
    int relay_port_;
    long connections_ = 0;
};

Fetched fetch_through(int relay_port, const std::string& url, const FetchOptions& options = {});

// A plain TCP connection to 127.0.0.1, for bytes no real client sends.
class RawConnection {
public:
    explicit RawConnection(int port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // False once the peer has closed its end.
    bool send(std::string_view bytes);
    // Everything until the peer closes; the guard fails the test.
    std::string read_until_closed(std::chrono::seconds guard = std::chrono::seconds(60));
    // At least count bytes (fewer only when the peer closed first).
    std::string read_at_least(std::size_t count, std::chrono::seconds guard = std::chrono::seconds(60));

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A port on 127.0.0.1 whose connections open and are never answered: an
// upstream that stalls.
class SilentPort : public HeldLoopbackSocket {
public:
    SilentPort();
};

// Raises this process's limit of open files as far as the system allows
// and gives how many of the wanted connections fit in it (with room for
// the relay's own).
int connections_this_process_may_open(int wanted);

// Waits until the relay has no connection open (a hang guard, no verdict).
bool wait_until_idle(const Relay& relay, std::chrono::seconds guard = std::chrono::seconds(60));

}  // namespace korvane::testing
