#include "protocol_probe.h"

#include <array>
#include <utility>

namespace korvane_pc {

namespace {

// Version 5, two methods (none, user name and password), then an empty
// request line and header end for an HTTP server.
constexpr std::string_view kSocksGreeting("\x05\x02\x00\x02\r\n\r\n", 8);

constexpr std::size_t kEnoughBytes = 16;

// A TLS 1.2 ClientHello with common suites, groups and signatures and a
// fixed random: enough for a TLS server to answer with its hello or an
// alert. Nothing after its answer is read.
std::string tls_hello() {
    const std::array<unsigned char, 20> suites = {0xc0, 0x2f, 0xc0, 0x2b, 0xc0, 0x30, 0xc0, 0x2c, 0xcc, 0xa8,
                                                  0xcc, 0xa9, 0x00, 0x9c, 0x00, 0x9d, 0x00, 0x2f, 0x00, 0x35};
    const std::array<unsigned char, 38> extensions = {
        0x00, 0x0a, 0x00, 0x06, 0x00, 0x04, 0x00, 0x1d, 0x00, 0x17,  // supported groups: x25519, P-256
        0x00, 0x0b, 0x00, 0x02, 0x01, 0x00,                          // point formats: uncompressed
        0x00, 0x0d, 0x00, 0x12, 0x00, 0x10, 0x04, 0x03, 0x08, 0x04,  // signature algorithms
        0x04, 0x01, 0x05, 0x03, 0x08, 0x05, 0x05, 0x01, 0x08, 0x06, 0x06, 0x01};
    std::string body;
    body += "\x03\x03";               // TLS 1.2
    body += std::string(32, '\x2a');  // random
    body += '\0';                     // no session
    body += '\0';
    body += static_cast<char>(suites.size());
    body.append(reinterpret_cast<const char*>(suites.data()), suites.size());
    body += "\x01";  // one compression method: none
    body += '\0';
    body += '\0';
    body += static_cast<char>(extensions.size());
    body.append(reinterpret_cast<const char*>(extensions.data()), extensions.size());

    std::string hello = "\x01";  // ClientHello
    hello += '\0';
    hello += static_cast<char>(body.size() >> 8U);
    hello += static_cast<char>(body.size() & 0xFFU);
    hello += body;
    std::string record = "\x16\x03\x01";  // a handshake record
    record += static_cast<char>(hello.size() >> 8U);
    record += static_cast<char>(hello.size() & 0xFFU);
    record += hello;
    return record;
}

const std::string& tls_probe() {
    static const std::string probe = tls_hello();
    return probe;
}

bool is_tls_record(std::string_view answer) {
    // A handshake record (the server's hello) or an alert, of TLS 1.x.
    return answer.size() >= 2 && (answer[0] == '\x16' || answer[0] == '\x15') && answer[1] == '\x03';
}

}  // namespace

std::optional<ProbeAnswer> read_answer(std::string_view answer, bool after_tls_hello) {
    if (answer.size() < 2) return std::nullopt;
    if (is_tls_record(answer)) return ProbeAnswer::Tls;
    if (after_tls_hello) return ProbeAnswer::Other;
    if (answer[0] == '\x05') return ProbeAnswer::Socks5;
    constexpr std::string_view http = "HTTP/";
    if (http.starts_with(answer.substr(0, http.size()))) {
        return answer.size() >= http.size() ? std::optional(ProbeAnswer::Http) : std::nullopt;
    }
    return ProbeAnswer::Other;
}

ProtocolProbe::~ProtocolProbe() { close_socket(); }

void ProtocolProbe::start(std::vector<tcp::Endpoint> endpoints) {
    reset();
    endpoints_ = std::move(endpoints);
    connect_next();
}

void ProtocolProbe::reset() {
    close_socket();
    endpoints_.clear();
    next_ = 0;
    tls_hello_ = false;
    answer_.reset();
    error_ = 0;
    received_.clear();
}

void ProtocolProbe::close_socket() {
    if (socket_ != tcp::kNoSocket) tcp::discard(std::exchange(socket_, tcp::kNoSocket));
}

void ProtocolProbe::finish(ProbeAnswer answer) {
    close_socket();
    answer_ = answer;
}

void ProtocolProbe::connect_next() {
    close_socket();
    while (next_ < endpoints_.size()) {
        const tcp::ConnectStart attempt = tcp::start_connect(endpoints_[next_++]);
        if (attempt.error != 0) {
            error_ = attempt.error;
            continue;
        }
        socket_ = attempt.socket;
        stage_ = attempt.pending ? Stage::Connecting : Stage::Sending;
        sent_ = 0;
        received_.clear();
        if (!attempt.pending) advance();
        return;
    }
    // A proxy that closed on the first probe was reached all the same.
    finish(tls_hello_ ? ProbeAnswer::Closed : ProbeAnswer::Unreachable);
}

void ProtocolProbe::advance() {
    if (!running()) return;
    if (stage_ == Stage::Connecting) {
        if (const int error = tcp::connect_error(socket_); error != 0) {
            error_ = error;
            return connect_next();
        }
        stage_ = Stage::Sending;
    }
    if (stage_ == Stage::Sending) {
        const std::string_view probe = tls_hello_ ? std::string_view(tls_probe()) : kSocksGreeting;
        while (sent_ < probe.size()) {
            const tcp::IoResult sent = tcp::send_some(socket_, probe.data() + sent_, probe.size() - sent_);
            if (sent.would_block) return;
            if (sent.error != 0) break;  // the peer ended it: its answer may still be there
            sent_ += sent.bytes;
        }
        stage_ = Stage::Reading;
    }
    std::array<char, kEnoughBytes> buffer{};
    for (;;) {
        const tcp::IoResult got = tcp::receive_some(socket_, buffer.data(), buffer.size());
        if (got.would_block) return;
        if (got.bytes > 0) {
            received_.append(buffer.data(), got.bytes);
            if (const auto answer = read_answer(received_, tls_hello_)) return finish(*answer);
            if (received_.size() >= kEnoughBytes) return finish(ProbeAnswer::Other);
            continue;
        }
        // Ended (closed or reset) before an answer that reads.
        if (!received_.empty()) return finish(ProbeAnswer::Other);
        if (tls_hello_) return finish(ProbeAnswer::Closed);
        // Perhaps a TLS server: ask again in its own words.
        tls_hello_ = true;
        next_ = 0;
        return connect_next();
    }
}

}  // namespace korvane_pc
