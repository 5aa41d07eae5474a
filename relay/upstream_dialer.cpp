#include "upstream_dialer.h"

#include "relay/http_message.h"

namespace korvane {

namespace {

constexpr std::size_t kReadChunk = 4096;

bool http_like(UpstreamKind kind) { return kind != UpstreamKind::Socks5; }

}  // namespace

std::shared_ptr<Dialer> Dialer::start(RelayCore& core, std::shared_ptr<const UpstreamSetting> setting,
                                      Destination destination, DialMode mode, Done done) {
    auto dialer =
        std::make_shared<Dialer>(core, std::move(setting), std::move(destination), mode, std::move(done));
    dialer->resolve();
    return dialer;
}

Dialer::Dialer(RelayCore& core, std::shared_ptr<const UpstreamSetting> setting, Destination destination,
               DialMode mode, Done done)
    : core_(core),
      setting_(std::move(setting)),
      destination_(std::move(destination)),
      mode_(mode),
      done_(std::move(done)),
      resolver_(core.io()),
      socket_(core.io()),
      timer_(core.io()) {}

void Dialer::cancel() noexcept {
    finished_ = true;
    done_ = nullptr;
    std::error_code ignored;
    socket_.close(ignored);
    if (stream_) stream_->close();
    try {
        timer_.cancel();
        resolver_.cancel();
    } catch (...) {
        // Nothing waits or resolves once the connection is gone.
    }
}

void Dialer::arm() {
    timer_.expires_after(core_.settings().connect_timeout);
    timer_.async_wait([self = shared_from_this()](const std::error_code& error) {
        if (error || self->finished_) return;
        self->timed_out_ = true;
        // Ends whatever waits; its handler reports the time-out.
        self->resolver_.cancel();
        std::error_code ignored;
        self->socket_.close(ignored);
        if (self->stream_) self->stream_->close();
    });
}

std::string Dialer::peer_text() const {
    if (!setting_) return destination_.authority();
    return setting_->upstream.host + ":" + std::to_string(setting_->upstream.port);
}

void Dialer::resolve() {
    const std::string host = setting_ ? setting_->upstream.host : destination_.host;
    const std::uint16_t port = setting_ ? setting_->upstream.port : destination_.port;
    arm();
    std::error_code error;
    const asio::ip::address address = asio::ip::make_address(host, error);
    if (!error) {
        connect(asio::ip::tcp::resolver::results_type::create(asio::ip::tcp::endpoint(address, port), host,
                                                              std::to_string(port)));
        return;
    }
    // Only the upstream's own name, or a destination that goes direct, is
    // resolved here; a destination behind the upstream is named to it.
    resolver_.async_resolve(host, std::to_string(port),
                            [self = shared_from_this()](const std::error_code& error,
                                                        const asio::ip::tcp::resolver::results_type& results) {
                                if (self->finished_) return;
                                if (error) {
                                    self->fail_transport(error, self->setting_ != nullptr);
                                    return;
                                }
                                self->connect(results);
                            });
}

void Dialer::connect(const asio::ip::tcp::resolver::results_type& endpoints) {
    asio::async_connect(socket_, endpoints,
                        [self = shared_from_this()](const std::error_code& error, const asio::ip::tcp::endpoint&) {
                            if (self->finished_) return;
                            if (error) {
                                self->fail_transport(error, self->setting_ != nullptr);
                                return;
                            }
                            self->connected();
                        });
}

void Dialer::connected() {
    std::error_code ignored;
    socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
    if (!setting_) {
        stream_ = std::make_unique<TcpStream>(std::move(socket_));
        succeed();
        return;
    }
    const Upstream& upstream = setting_->upstream;
    const auto after_transport = [this] {
        if (mode_ == DialMode::ProxyRequests) {
            succeed();
        } else if (http_like(setting_->upstream.kind)) {
            send_connect();
        } else {
            socks_greeting();
        }
    };
    if (upstream.kind != UpstreamKind::HttpsTls) {
        stream_ = std::make_unique<TcpStream>(std::move(socket_));
        after_transport();
        return;
    }
    try {
        stream_ = core_.tls().wrap(std::move(socket_), upstream.host);
    } catch (const RelayError& error) {
        // The authorities could not be had: no TLS connection can be made.
        DialOutcome outcome;
        outcome.reason = error.what();
        fail(std::move(outcome), UpstreamFailure::Kind::Unreachable);
        return;
    }
    arm();
    TlsClientContext::handshake(*stream_,
                                [self = shared_from_this(), after_transport](const std::error_code& error) {
                                    if (self->finished_) return;
                                    if (error) {
                                        DialOutcome outcome;
                                        outcome.reason = "TLS to the proxy failed: " + error.message();
                                        if (error.category() == tls_certificate_category()) {
                                            self->certificate_problem_ = error.message();
                                        }
                                        self->fail(std::move(outcome), UpstreamFailure::Kind::Unreachable);
                                        return;
                                    }
                                    after_transport();
                                });
}

void Dialer::send_connect() {
    const Upstream& upstream = setting_->upstream;
    const std::string authority = destination_.authority();
    std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (upstream.has_login()) {
        request += "Proxy-Authorization: Basic " + base64(upstream.user + ":" + upstream.password) + "\r\n";
    }
    request += "\r\n";
    write(std::move(request), [this] { read_connect_answer(); });
}

void Dialer::read_connect_answer() {
    const ResponseParse answer = parse_response_head(in_, core_.settings().max_head_bytes);
    if (answer.status == HeadStatus::Incomplete) {
        read_at_least(in_.size() + 1, [this] { read_connect_answer(); });
        return;
    }
    if (answer.status != HeadStatus::Complete) {
        DialOutcome outcome;
        outcome.reason = "the proxy's answer to CONNECT is not HTTP";
        fail(std::move(outcome), UpstreamFailure::Kind::BadAnswer);
        return;
    }
    const int status = answer.head.status;
    if (status >= 200 && status < 300) {
        in_.erase(0, answer.head_length);
        succeed();
        return;
    }
    DialOutcome outcome;
    outcome.reason = "the proxy answered CONNECT with " + std::to_string(status);
    // An answer to CONNECT is the proxy's own: 401 refuses the login as
    // 407 does (tinyproxy answers a wrong password so).
    if (status == 407 || status == 401) {
        outcome.reason = "the proxy refused the login (" + std::to_string(status) + ")";
        fail(std::move(outcome), UpstreamFailure::Kind::LoginRefused, status);
        return;
    }
    if (status == 504) outcome.http_status = 504;
    outcome.socks_code = status == 403 ? kSocksNotAllowed : kSocksHostUnreachable;
    // The destination's fault as the proxy sees it: not the upstream's.
    fail(std::move(outcome));
}

void Dialer::socks_greeting() {
    write(socks5_greeting(setting_->upstream.has_login()), [this] {
        read_at_least(2, [this] {
            const auto version = static_cast<std::uint8_t>(in_[0]);
            const auto method = static_cast<std::uint8_t>(in_[1]);
            in_.erase(0, 2);
            if (version != 0x05) {
                DialOutcome outcome;
                outcome.reason = "the proxy does not speak SOCKS5";
                fail(std::move(outcome), UpstreamFailure::Kind::BadAnswer);
            } else if (method == 0x00) {
                socks_request();
            } else if (method == 0x02 && setting_->upstream.has_login()) {
                socks_login();
            } else {
                // 0xFF: none of ours; 0x02 without a login: it wants one.
                DialOutcome outcome;
                outcome.reason = "the SOCKS5 proxy refused the login";
                fail(std::move(outcome), UpstreamFailure::Kind::LoginRefused, method);
            }
        });
    });
}

void Dialer::socks_login() {
    const Upstream& upstream = setting_->upstream;
    write(socks5_login(upstream.user, upstream.password), [this] {
        read_at_least(2, [this] {
            const auto status = static_cast<std::uint8_t>(in_[1]);
            in_.erase(0, 2);
            if (status != 0) {
                DialOutcome outcome;
                outcome.reason = "the SOCKS5 proxy refused the login";
                fail(std::move(outcome), UpstreamFailure::Kind::LoginRefused, status);
                return;
            }
            socks_request();
        });
    });
}

void Dialer::socks_request() {
    write(socks5_connect(destination_), [this] {
        read_at_least(5, [this] {
            const std::size_t length = socks5_reply_length(in_);
            if (static_cast<std::uint8_t>(in_[0]) != 0x05 || length == 0) {
                DialOutcome outcome;
                outcome.reason = "the proxy's SOCKS5 reply is malformed";
                fail(std::move(outcome), UpstreamFailure::Kind::BadAnswer);
                return;
            }
            read_at_least(length, [this, length] {
                const auto code = static_cast<std::uint8_t>(in_[1]);
                in_.erase(0, length);
                if (code != kSocksSucceeded) {
                    DialOutcome outcome;
                    outcome.socks_code = code;
                    outcome.reason = "the SOCKS5 proxy could not connect (reply " + std::to_string(code) + ")";
                    fail(std::move(outcome));
                    return;
                }
                succeed();
            });
        });
    });
}

void Dialer::read_at_least(std::size_t count, std::function<void()> next) {
    if (in_.size() >= count) {
        next();
        return;
    }
    if (in_.size() >= core_.settings().max_head_bytes) {
        DialOutcome outcome;
        outcome.reason = "the proxy's answer is too large";
        fail(std::move(outcome), UpstreamFailure::Kind::BadAnswer);
        return;
    }
    arm();
    const std::size_t held = in_.size();
    in_.resize(held + kReadChunk);
    stream_->read_some(asio::buffer(in_.data() + held, kReadChunk),
                       [self = shared_from_this(), held, count, next = std::move(next)](
                           const std::error_code& error, std::size_t read) mutable {
                           if (self->finished_) return;
                           self->in_.resize(held + read);
                           if (error) {
                               self->fail_transport(error, true);
                               return;
                           }
                           self->read_at_least(count, std::move(next));
                       });
}

void Dialer::write(std::string bytes, std::function<void()> next) {
    arm();
    out_ = std::move(bytes);
    stream_->write_all(asio::buffer(out_), [self = shared_from_this(), next = std::move(next)](
                                               const std::error_code& error, std::size_t) {
        if (self->finished_) return;
        if (error) {
            self->fail_transport(error, true);
            return;
        }
        next();
    });
}

void Dialer::succeed() {
    finished_ = true;
    timer_.cancel();
    DialOutcome outcome;
    outcome.stream = std::move(stream_);
    outcome.early_data = std::move(in_);
    const Done done = std::move(done_);
    if (done) done(std::move(outcome));
}

void Dialer::fail_transport(const std::error_code& error, bool at_upstream) {
    DialOutcome outcome;
    if (timed_out_) {
        outcome.http_status = 504;
        outcome.socks_code = kSocksTtlExpired;
        outcome.reason = "no answer from " + std::string(setting_ ? "the proxy" : "the destination") + " in time";
    } else {
        outcome.reason = error.message();
        if (error == asio::error::connection_refused) {
            outcome.socks_code = kSocksConnectionRefused;
        } else if (error == asio::error::network_unreachable) {
            outcome.socks_code = kSocksNetworkUnreachable;
        } else if (error == asio::error::host_unreachable || error == asio::error::host_not_found) {
            outcome.socks_code = kSocksHostUnreachable;
        }
    }
    if (at_upstream && setting_) {
        fail(std::move(outcome), UpstreamFailure::Kind::Unreachable);
    } else {
        fail(std::move(outcome));
    }
}

void Dialer::fail(DialOutcome outcome, std::optional<UpstreamFailure::Kind> failure, int code) {
    if (finished_) return;
    finished_ = true;
    timer_.cancel();
    std::error_code ignored;
    socket_.close(ignored);
    if (stream_) stream_->close();
    if (failure && setting_) {
        UpstreamFailure report;
        report.kind = *failure;
        report.host = setting_->upstream.host;
        report.port = setting_->upstream.port;
        report.code = code;
        const std::string proxy = "Proxy " + peer_text();
        switch (*failure) {
        case UpstreamFailure::Kind::LoginRefused:
            report.text =
                proxy + " từ chối đăng nhập (" +
                (setting_->upstream.kind == UpstreamKind::Socks5 ? std::string("SOCKS5") : std::to_string(code)) +
                ")";
            break;
        case UpstreamFailure::Kind::Unreachable:
            report.text = !certificate_problem_.empty()
                              ? proxy + " có chứng chỉ TLS không hợp lệ: " + certificate_problem_
                          : timed_out_ ? proxy + " không trả lời"
                                       : proxy + " không kết nối được: " + outcome.reason;
            break;
        case UpstreamFailure::Kind::BadAnswer:
            report.text = proxy + " trả lời không đúng giao thức " +
                          std::string(upstream_kind_name(setting_->upstream.kind));
            break;
        }
        core_.report(*setting_, report);
    }
    const Done done = std::move(done_);
    if (done) done(std::move(outcome));
}

}  // namespace korvane
