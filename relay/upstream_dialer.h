#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "byte_stream.h"
#include "relay/destination.h"
#include "relay/socks_message.h"
#include "relay_core.h"

namespace korvane {

// A connection that the relay opened for a local client.
struct DialOutcome {
    std::unique_ptr<ByteStream> stream;
    // Bytes the upstream sent after its answer to CONNECT: the tunnel's.
    std::string early_data;
    // On failure, what the local client is told.
    std::uint8_t socks_code = kSocksGeneralFailure;
    int http_status = 502;
    std::string reason;  // no address of the client's, no login
    bool ok() const { return stream != nullptr; }
};

enum class DialMode {
    Tunnel,         // a byte stream to the destination itself
    ProxyRequests,  // a connection to an HTTP upstream, for requests in absolute form
};

// Opens a connection: directly to the destination (no setting given), or
// through the upstream with its login. Each wait of it is bounded by the
// connect time-out. Upstream refusals and faults are reported to the core.
class Dialer : public std::enable_shared_from_this<Dialer> {
public:
    using Done = std::function<void(DialOutcome)>;

    static std::shared_ptr<Dialer> start(RelayCore& core, std::shared_ptr<const UpstreamSetting> setting,
                                         Destination destination, DialMode mode, Done done);
    // Ends it now; done is not called after.
    void cancel() noexcept;

    Dialer(RelayCore& core, std::shared_ptr<const UpstreamSetting> setting, Destination destination, DialMode mode,
           Done done);

private:
    void resolve();
    void connect(const asio::ip::tcp::resolver::results_type& endpoints);
    void connected();
    void send_connect();
    void read_connect_answer();
    void socks_greeting();
    void socks_login();
    void socks_request();
    void read_socks_reply();
    // Reads until at least `count` bytes are held.
    void read_at_least(std::size_t count, std::function<void()> next);
    void write(std::string bytes, std::function<void()> next);
    void arm();
    void succeed();
    // Fails the dial; an upstream fault is reported as `failure` when set.
    void fail(DialOutcome outcome, std::optional<UpstreamFailure::Kind> failure = std::nullopt, int code = 0);
    void fail_transport(const std::error_code& error, bool at_upstream);
    std::string peer_text() const;

    RelayCore& core_;
    std::shared_ptr<const UpstreamSetting> setting_;
    Destination destination_;
    DialMode mode_;
    Done done_;
    asio::ip::tcp::resolver resolver_;
    asio::ip::tcp::socket socket_;
    std::unique_ptr<ByteStream> stream_;
    asio::steady_timer timer_;
    std::string in_;
    std::string out_;
    bool finished_ = false;
    bool timed_out_ = false;
    // Why the proxy's TLS certificate was refused, when it was.
    std::string certificate_problem_;
};

}  // namespace korvane
