#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tcp_sockets.h"

namespace korvane_pc {

// What a proxy answered to the probes.
enum class ProbeAnswer : std::uint8_t {
    Http,
    Socks5,
    Tls,
    // Bytes of none of these.
    Other,
    // The connection ended with no answer to either probe.
    Closed,
    // No answer before the deadline.
    Silent,
    // No connection (ProtocolProbe::error() says why).
    Unreachable,
};

// How the first bytes of an answer read, or nothing while more are needed.
// after_tls_hello: the answer to the TLS probe, where only TLS counts.
std::optional<ProbeAnswer> read_answer(std::string_view answer, bool after_tls_hello);

// Finds out which protocol a proxy speaks, on non-blocking sockets the
// caller waits on. The first probe is a SOCKS5 greeting followed by blank
// lines: a SOCKS5 proxy answers the greeting, an HTTP proxy answers the
// lines as a bad request. A TLS server answers neither and mostly just
// closes: then a second connection sends a TLS ClientHello, which a TLS
// server answers with its hello or an alert.
class ProtocolProbe {
public:
    ProtocolProbe() = default;
    ~ProtocolProbe();
    ProtocolProbe(const ProtocolProbe&) = delete;
    ProtocolProbe& operator=(const ProtocolProbe&) = delete;

    // Starts on the first of endpoints; the others are tried in turn if a
    // connection cannot be opened. The caller keeps the time.
    void start(std::vector<tcp::Endpoint> endpoints);
    // Ends whatever is under way.
    void reset();

    bool running() const { return socket_ != tcp::kNoSocket; }
    bool done() const { return answer_.has_value(); }
    // While running: the socket to wait on, and whether for writing
    // (connecting) or for reading.
    tcp::NativeSocket socket() const { return socket_; }
    bool wants_write() const { return stage_ != Stage::Reading; }

    // The socket is ready (or has an error): goes as far as it can.
    void advance();
    ProbeAnswer answer() const { return answer_.value_or(ProbeAnswer::Silent); }
    // Why the proxy was unreachable: an errno value or Winsock's code.
    int error() const { return error_; }

private:
    enum class Stage : std::uint8_t { Connecting, Sending, Reading };

    void connect_next();
    void finish(ProbeAnswer answer);
    void close_socket();

    std::vector<tcp::Endpoint> endpoints_;
    std::size_t next_ = 0;
    bool tls_hello_ = false;
    tcp::NativeSocket socket_ = tcp::kNoSocket;
    Stage stage_ = Stage::Connecting;
    std::size_t sent_ = 0;
    std::string received_;
    std::optional<ProbeAnswer> answer_;
    int error_ = 0;
};

}  // namespace korvane_pc
