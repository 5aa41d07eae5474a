#include "client_connection.h"

#include <algorithm>

#include "http_forwarding.h"
#include "relay/socks_message.h"

namespace korvane {

namespace {

constexpr std::size_t kChunk = std::size_t{16} * 1024;
// An answer that ends the connection is given this long to reach the client.
constexpr std::chrono::milliseconds kLinger(2000);

bool http_like(UpstreamKind kind) { return kind != UpstreamKind::Socks5; }

// SOCKS4's answer: granted (0x5A) or refused (0x5B), no address.
std::string socks4_reply(bool granted) { return std::string{'\x00', granted ? '\x5A' : '\x5B', 0, 0, 0, 0, 0, 0}; }

}  // namespace

ClientConnection::ClientConnection(RelayCore& core, asio::ip::tcp::socket socket)
    : core_(core), client_(std::move(socket)), timer_(core.io()) {
    in_.stream = &client_;
    ++core_.open;
    ++core_.total;
}

ClientConnection::~ClientConnection() {
    if (registered_ != std::list<std::weak_ptr<ClientConnection>>::iterator())
        core_.connections().erase(registered_);
    --core_.open;
}

void ClientConnection::start() {
    core_.connections().push_front(weak_from_this());
    registered_ = core_.connections().begin();
    std::error_code error;
    const auto peer = client_.socket().remote_endpoint(error);
    // The port listens on 127.0.0.1 alone; anything else is not ours to serve.
    if (error || !peer.address().is_loopback()) {
        close();
        return;
    }
    client_.socket().set_option(asio::ip::tcp::no_delay(true), error);
    limit(core_.settings().idle_timeout, true);
    read_more(in_, [this] { dispatch(); });
}

void ClientConnection::close() noexcept {
    if (closed_) return;
    closed_ = true;
    client_.close();
    if (upstream_) upstream_->close();
    if (dialer_) dialer_->cancel();
    try {
        timer_.cancel();
    } catch (...) {
        // The connection is closed: its time limit no longer matters.
    }
}

void ClientConnection::limit(std::chrono::milliseconds span, bool fixed) {
    span_ = span;
    fixed_deadline_ = fixed;
    deadline_ = std::chrono::steady_clock::now() + span;
    // A later deadline is met when the timer fires; an earlier one re-arms it.
    if (!watching_ || deadline_ < timer_.expiry()) watch_deadline();
}

void ClientConnection::touch() {
    if (!fixed_deadline_) deadline_ = std::chrono::steady_clock::now() + span_;
}

void ClientConnection::watch_deadline() {
    if (closed_) return;
    watching_ = true;
    timer_.expires_at(deadline_);
    timer_.async_wait([self = shared_from_this()](const std::error_code& error) {
        // Re-armed for an earlier deadline, or closed.
        if (error) return;
        self->watching_ = false;
        if (self->closed_) return;
        if (std::chrono::steady_clock::now() >= self->deadline_) {
            if (self->awaiting_answer_) {
                // Nothing of the answer has gone to the client yet: it is told.
                self->awaiting_answer_ = false;
                self->answer_and_close(504, "no answer in time");
                return;
            }
            self->close();
        } else {
            self->watch_deadline();
        }
    });
}

void ClientConnection::read_more(Side& side, Next next, std::function<void()> at_end) {
    if (closed_) return;
    const std::size_t held = side.held.size();
    side.held.resize(held + kChunk);
    side.stream->read_some(asio::buffer(side.held.data() + held, kChunk),
                           [self = shared_from_this(), &side, held, next = std::move(next),
                            at_end = std::move(at_end)](const std::error_code& error, std::size_t read) {
                               side.held.resize(held + read);
                               if (self->closed_) return;
                               // The upstream closed under a last answer: not the client's end.
                               if (error && self->finishing_ && &side == &self->up_) return;
                               if (error) {
                                   if (at_end && (error == asio::error::eof || read > 0)) {
                                       at_end();
                                   } else {
                                       self->close();
                                   }
                                   return;
                               }
                               self->touch();
                               next();
                           });
}

void ClientConnection::send(ByteStream& to, std::string bytes, Next next) {
    if (closed_) return;
    const bool to_client = &to == &client_;
    std::string& buffer = to_client ? out_ : upstream_out_;
    buffer = std::move(bytes);
    to.write_all(asio::buffer(buffer), [self = shared_from_this(), to_client, next = std::move(next)](
                                           const std::error_code& error, std::size_t written) {
        if (self->closed_) return;
        if (error && !to_client && self->finishing_) return;
        if (error) {
            self->close();
            return;
        }
        (to_client ? self->core_.bytes_received : self->core_.bytes_sent) += written;
        self->touch();
        next();
    });
}

void ClientConnection::answer_and_close(int status, std::string_view reason) {
    close_after(relay_answer(status, reason));
}

void ClientConnection::close_after(std::string last_bytes) {
    finishing_ = true;
    if (upstream_) upstream_->close();
    send(client_, std::move(last_bytes), [this] {
        // Half-closed and drained, so that the answer is not lost to a reset
        // over bytes the client sent and the relay never read.
        client_.shutdown_send();
        limit(std::min(kLinger, core_.settings().idle_timeout), true);
        drain();
    });
}

void ClientConnection::drain() {
    in_.held.clear();
    read_more(
        in_, [this] { drain(); }, [this] { close(); });
}

void ClientConnection::dispatch() {
    const auto first = static_cast<std::uint8_t>(in_.held.front());
    if (first == 0x05) {
        socks5_greeting();
    } else if (first == 0x04) {
        socks_request(false);
    } else {
        read_request();
    }
}

// --- HTTP

void ClientConnection::read_request() {
    RequestParse parse = parse_request_head(in_.held, core_.settings().max_head_bytes);
    switch (parse.status) {
    case HeadStatus::Incomplete: read_more(in_, [this] { read_request(); }); return;
    case HeadStatus::Malformed: answer_and_close(400, "malformed request"); return;
    case HeadStatus::TooLarge: answer_and_close(431, "request head over the limit"); return;
    case HeadStatus::Complete: handle_request(std::move(parse)); return;
    }
}

void ClientConnection::handle_request(RequestParse parse) {
    waiting_ = false;
    in_.held.erase(0, parse.head_length);
    request_ = std::move(parse.head);
    continued_ = false;
    if (core_.is_self(request_.destination)) {
        answer_and_close(508, "a request to the relay itself");
        return;
    }
    limit(core_.settings().transfer_idle_timeout, false);
    if (request_.is_connect()) {
        dial(request_.destination, DialMode::Tunnel, [this](DialOutcome outcome) {
            upstream_ = std::move(outcome.stream);
            up_.stream = upstream_.get();
            up_.held = std::move(outcome.early_data);
            send(client_, "HTTP/1.1 200 Connection established\r\n\r\n", [this] { start_tunnel(); });
        });
        return;
    }
    forward_request();
}

void ClientConnection::dial(const Destination& destination, DialMode mode, std::function<void(DialOutcome)> done) {
    const bool direct = core_.goes_direct(destination);
    std::shared_ptr<const UpstreamSetting> setting = direct ? nullptr : core_.upstream();
    dialer_ = Dialer::start(core_, std::move(setting), destination, mode,
                            [self = shared_from_this(), done = std::move(done)](DialOutcome outcome) {
                                self->dialer_.reset();
                                if (self->closed_) return;
                                if (!outcome.ok()) {
                                    self->answer_and_close(outcome.http_status, outcome.reason);
                                    return;
                                }
                                done(std::move(outcome));
                            });
}

void ClientConnection::forward_request() {
    const bool direct = core_.goes_direct(request_.destination);
    std::shared_ptr<const UpstreamSetting> setting = direct ? nullptr : core_.upstream();
    via_proxy_ = setting && http_like(setting->upstream.kind);
    std::string route = direct       ? "direct " + request_.destination.authority()
                        : via_proxy_ ? std::string("proxy")
                                     : "socks " + request_.destination.authority();
    request_bytes_ = forwarded_request_head(request_, via_proxy_ ? &setting->upstream : nullptr);
    auto proceed = [this, route = std::move(route), setting = std::move(setting)]() mutable {
        // A request with a body goes on a fresh connection: should a kept one
        // close under it, the body could not be sent again.
        const bool reusable = request_.body.kind == BodyFraming::Kind::None;
        if (upstream_ && upstream_idle_ && reusable && route == upstream_route_ && setting == upstream_setting_) {
            upstream_idle_ = false;
            upstream_->cancel();
            send_request(true);
            return;
        }
        upstream_idle_ = false;
        if (upstream_) upstream_->close();
        upstream_.reset();
        upstream_route_ = std::move(route);
        upstream_setting_ = std::move(setting);
        dial(request_.destination, via_proxy_ ? DialMode::ProxyRequests : DialMode::Tunnel,
             [this](DialOutcome outcome) {
                 upstream_ = std::move(outcome.stream);
                 up_.stream = upstream_.get();
                 up_.held = std::move(outcome.early_data);
                 send_request(false);
             });
    };
    if (expects_continue(request_) && request_.body.kind != BodyFraming::Kind::None && !continued_) {
        // The client waits for it before its body; the relay passes the
        // body on as it comes, so it can say so at once.
        continued_ = true;
        send(client_, "HTTP/1.1 100 Continue\r\n\r\n", std::move(proceed));
        return;
    }
    proceed();
}

void ClientConnection::send_request(bool reused) {
    // A kept connection that the upstream closed meanwhile is tried once
    // more on a new one, when nothing of the request would be lost.
    may_retry_ = reused && request_.body.kind == BodyFraming::Kind::None;
    awaiting_answer_ = true;
    send(*upstream_, request_bytes_,
         [this] { copy_body(in_, *upstream_, request_.body, [this] { read_response(); }); });
}

void ClientConnection::read_response() {
    ResponseParse parse = parse_response_head(up_.held, core_.settings().max_head_bytes);
    if (parse.status == HeadStatus::Incomplete) {
        read_more(
            up_, [this] { read_response(); },
            [this] {
                if (up_.held.empty() && may_retry_) {
                    upstream_->close();
                    upstream_.reset();
                    upstream_route_.clear();
                    forward_request();
                    return;
                }
                answer_and_close(502, "the connection ended before the answer");
            });
        return;
    }
    if (parse.status != HeadStatus::Complete) {
        answer_and_close(502, parse.status == HeadStatus::TooLarge ? "the answer's head is over the limit"
                                                                   : "the answer is not HTTP");
        return;
    }
    may_retry_ = false;
    awaiting_answer_ = false;
    handle_response(parse);
}

void ClientConnection::handle_response(const ResponseParse& parse) {
    const HttpResponseHead& head = parse.head;
    if (via_proxy_ && head.status == 407) {
        UpstreamFailure failure;
        failure.kind = UpstreamFailure::Kind::LoginRefused;
        failure.host = upstream_setting_->upstream.host;
        failure.port = upstream_setting_->upstream.port;
        failure.code = 407;
        failure.text = "Proxy " + failure.host + ":" + std::to_string(failure.port) + " từ chối đăng nhập (407)";
        core_.report(*upstream_setting_, failure);
        answer_and_close(502, "the proxy refused the login (407)");
        return;
    }
    if (head.status >= 100 && head.status < 200 && head.status != 101) {
        // Interim answers are the relay's to take (it sent its own 100).
        up_.held.erase(0, parse.head_length);
        read_response();
        return;
    }
    up_.held.erase(0, parse.head_length);
    if (head.status == 101) {
        send(client_, forwarded_response_head(head, true), [this] { start_tunnel(); });
        return;
    }
    const auto framing = response_framing(head, request_.method);
    if (!framing) {
        answer_and_close(502, "the answer's length is ambiguous");
        return;
    }
    const bool until_close = framing->kind == BodyFraming::Kind::UntilClose;
    keep_client_ = client_keeps_alive(request_) && !until_close;
    keep_upstream_ = !until_close && head.minor_version >= 1 && !head.headers.has_token("Connection", "close") &&
                     !head.headers.has_token("Proxy-Connection", "close");
    send(client_, forwarded_response_head(head, keep_client_),
         [this, framing = *framing] { copy_body(up_, client_, framing, [this] { after_response(); }); });
}

void ClientConnection::after_response() {
    if (!keep_upstream_) {
        upstream_->close();
        upstream_.reset();
        upstream_route_.clear();
    } else {
        // Kept for the next request unless the upstream closes it first, as
        // many do after each answer whatever their Connection header says.
        upstream_idle_ = true;
        const std::uint64_t kept = ++upstream_keeps_;
        upstream_->wait_readable([self = shared_from_this(), kept](const std::error_code& error) {
            if (self->closed_ || error == asio::error::operation_aborted) return;
            if (!self->upstream_idle_ || kept != self->upstream_keeps_) return;
            self->upstream_idle_ = false;
            self->upstream_->close();
            self->upstream_.reset();
            self->upstream_route_.clear();
        });
    }
    if (!keep_client_) {
        close_after({});
        return;
    }
    limit(core_.settings().idle_timeout, true);
    waiting_ = true;
    if (in_.held.empty()) {
        read_more(in_, [this] { read_request(); });
    } else {
        read_request();
    }
}

void ClientConnection::copy_body(Side& from, ByteStream& to, BodyFraming framing, Next done) {
    switch (framing.kind) {
    case BodyFraming::Kind::None: done(); return;
    case BodyFraming::Kind::Length: copy_length(from, to, framing.length, std::move(done)); return;
    case BodyFraming::Kind::Chunked:
        scanner_ = ChunkedScanner();
        copy_chunked(from, to, std::move(done));
        return;
    case BodyFraming::Kind::UntilClose: copy_until_close(from, to, std::move(done)); return;
    }
}

void ClientConnection::copy_length(Side& from, ByteStream& to, std::uint64_t remaining, Next done) {
    if (remaining == 0) {
        done();
        return;
    }
    if (from.held.empty()) {
        read_more(from, [this, &from, &to, remaining, done = std::move(done)]() mutable {
            copy_length(from, to, remaining, std::move(done));
        });
        return;
    }
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, from.held.size()));
    std::string piece = from.held.substr(0, take);
    from.held.erase(0, take);
    send(to, std::move(piece), [this, &from, &to, remaining, take, done = std::move(done)]() mutable {
        copy_length(from, to, remaining - take, std::move(done));
    });
}

void ClientConnection::copy_chunked(Side& from, ByteStream& to, Next done) {
    if (from.held.empty()) {
        read_more(from, [this, &from, &to, done = std::move(done)]() mutable {
            copy_chunked(from, to, std::move(done));
        });
        return;
    }
    const auto consumed = scanner_.feed(from.held);
    if (!consumed) {
        close();
        return;
    }
    std::string piece = from.held.substr(0, *consumed);
    from.held.erase(0, *consumed);
    send(to, std::move(piece), [this, &from, &to, done = std::move(done)]() mutable {
        if (scanner_.done()) {
            done();
        } else {
            copy_chunked(from, to, std::move(done));
        }
    });
}

void ClientConnection::copy_until_close(Side& from, ByteStream& to, Next done) {
    if (!from.held.empty()) {
        std::string piece = std::move(from.held);
        from.held.clear();
        send(to, std::move(piece), [this, &from, &to, done = std::move(done)]() mutable {
            copy_until_close(from, to, std::move(done));
        });
        return;
    }
    read_more(
        from, [this, &from, &to, done]() { copy_until_close(from, to, done); }, [done] { done(); });
}

// --- SOCKS

void ClientConnection::socks5_greeting() {
    const Socks5Greeting greeting = parse_socks5_greeting(in_.held);
    if (greeting.status == SocksParseStatus::Incomplete) {
        read_more(in_, [this] { socks5_greeting(); });
        return;
    }
    if (greeting.status == SocksParseStatus::Malformed) {
        close();
        return;
    }
    in_.held.erase(0, greeting.length);
    if (!greeting.offers_no_login) {
        // The relay asks no login of local programs; one that insists on
        // giving one is told no method fits.
        close_after(std::string{'\x05', '\xFF'});
        return;
    }
    send(client_, std::string{'\x05', '\x00'}, [this] { socks_request(true); });
}

void ClientConnection::socks_request(bool version5) {
    const SocksRequest request = version5 ? parse_socks5_request(in_.held) : parse_socks4_request(in_.held);
    if (request.status == SocksParseStatus::Incomplete) {
        read_more(in_, [this, version5] { socks_request(version5); });
        return;
    }
    if (request.status == SocksParseStatus::Malformed) {
        close();
        return;
    }
    in_.held.erase(0, request.length);
    if (request.refusal != kSocksSucceeded) {
        close_after(version5 ? socks5_reply(request.refusal) : socks4_reply(false));
        return;
    }
    socks_connect(request.destination, version5);
}

void ClientConnection::socks_connect(const Destination& destination, bool version5) {
    waiting_ = false;
    if (core_.is_self(destination)) {
        close_after(version5 ? socks5_reply(kSocksNotAllowed) : socks4_reply(false));
        return;
    }
    limit(core_.settings().transfer_idle_timeout, false);
    const bool direct = core_.goes_direct(destination);
    std::shared_ptr<const UpstreamSetting> setting = direct ? nullptr : core_.upstream();
    dialer_ =
        Dialer::start(core_, std::move(setting), destination, DialMode::Tunnel,
                      [self = shared_from_this(), version5](DialOutcome outcome) {
                          self->dialer_.reset();
                          if (self->closed_) return;
                          if (!outcome.ok()) {
                              self->close_after(version5 ? socks5_reply(outcome.socks_code) : socks4_reply(false));
                              return;
                          }
                          self->upstream_ = std::move(outcome.stream);
                          self->up_.stream = self->upstream_.get();
                          self->up_.held = std::move(outcome.early_data);
                          self->send(self->client_, version5 ? socks5_reply(kSocksSucceeded) : socks4_reply(true),
                                     [self] { self->start_tunnel(); });
                      });
}

// --- Tunnel

void ClientConnection::start_tunnel() {
    limit(core_.settings().transfer_idle_timeout, false);
    // Bytes already read on either side go first.
    for (const bool up : {true, false}) {
        Side& from = up ? in_ : up_;
        ByteStream& to = up ? *upstream_ : static_cast<ByteStream&>(client_);
        if (from.held.empty()) {
            pump(up);
            continue;
        }
        std::string first = std::move(from.held);
        from.held.clear();
        std::string& buffer = up ? upstream_out_ : out_;
        buffer = std::move(first);
        to.write_all(asio::buffer(buffer),
                     [self = shared_from_this(), up](const std::error_code& error, std::size_t written) {
                         if (self->closed_) return;
                         if (error) {
                             self->close();
                             return;
                         }
                         (up ? self->core_.bytes_sent : self->core_.bytes_received) += written;
                         self->pump(up);
                     });
    }
}

void ClientConnection::pump(bool up) {
    if (closed_) return;
    Pipe& pipe = pipes_[up ? 0 : 1];
    ByteStream& from = up ? static_cast<ByteStream&>(client_) : *upstream_;
    if (pipe.buffer.empty()) pipe.buffer.resize(kChunk);
    from.read_some(asio::buffer(pipe.buffer),
                   [self = shared_from_this(), up](const std::error_code& error, std::size_t read) {
                       if (self->closed_) return;
                       Pipe& pipe = self->pipes_[up ? 0 : 1];
                       ByteStream& to = up ? *self->upstream_ : static_cast<ByteStream&>(self->client_);
                       if (error) {
                           // One way has ended: the other end hears it, the other way goes on.
                           pipe.ended = true;
                           to.shutdown_send();
                           if (self->pipes_[0].ended && self->pipes_[1].ended) self->close();
                           return;
                       }
                       self->touch();
                       to.write_all(asio::buffer(pipe.buffer.data(), read),
                                    [self, up](const std::error_code& error, std::size_t written) {
                                        if (self->closed_) return;
                                        if (error) {
                                            self->close();
                                            return;
                                        }
                                        (up ? self->core_.bytes_sent : self->core_.bytes_received) += written;
                                        self->touch();
                                        self->pump(up);
                                    });
                   });
}

}  // namespace korvane
