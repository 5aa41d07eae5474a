#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "relay/http_message.h"
#include "relay_core.h"
#include "upstream_dialer.h"

namespace korvane {

// One local client: HTTP or SOCKS by its first byte, then a tunnel or
// requests forwarded one after another. Owned by the shared_ptr that its
// pending operations hold; touched on the relay's thread only.
class ClientConnection : public std::enable_shared_from_this<ClientConnection> {
public:
    ClientConnection(RelayCore& core, asio::ip::tcp::socket socket);
    ~ClientConnection();
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    void start();
    void close() noexcept;
    // Waiting for a request or a SOCKS greeting: nothing asked of it yet,
    // and the first to go when the relay is full.
    bool waiting() const { return waiting_ && !closed_; }

private:
    // Byte streams and what has been read from them but not yet used.
    struct Side {
        ByteStream* stream = nullptr;
        std::string held;
    };
    using Next = std::function<void()>;

    // Time limits: the connection closes when nothing happens before the
    // deadline; reads and writes push it on unless it is fixed.
    void limit(std::chrono::milliseconds span, bool fixed);
    void watch_deadline();
    void touch();

    // Appends what comes to side.held; ends the connection at its end or an error.
    void read_more(Side& side, Next next, std::function<void()> at_end = nullptr);
    void send(ByteStream& to, std::string bytes, Next next);
    void answer_and_close(int status, std::string_view reason);
    void close_after(std::string last_bytes);
    void drain();

    void dispatch();
    // HTTP
    void read_request();
    void handle_request(RequestParse parse);
    void forward_request();
    void send_request(bool reused);
    void read_response();
    void handle_response(const ResponseParse& parse);
    void after_response();
    // Copies the body of a message from one side to the other.
    void copy_body(Side& from, ByteStream& to, BodyFraming framing, Next done);
    void copy_length(Side& from, ByteStream& to, std::uint64_t remaining, Next done);
    void copy_chunked(Side& from, ByteStream& to, Next done);
    void copy_until_close(Side& from, ByteStream& to, Next done);
    // SOCKS
    void socks5_greeting();
    void socks_request(bool version5);
    void socks_connect(const Destination& destination, bool version5);

    // Dials the destination the way the relay routes it; done on success.
    void dial(const Destination& destination, DialMode mode, std::function<void(DialOutcome)> done);
    // Both ways at once, until both ends have finished.
    void start_tunnel();
    void pump(bool up);

    RelayCore& core_;
    TcpStream client_;
    std::list<std::weak_ptr<ClientConnection>>::iterator registered_;
    asio::steady_timer timer_;
    std::chrono::steady_clock::time_point deadline_;
    std::chrono::milliseconds span_{0};
    bool fixed_deadline_ = false;
    bool watching_ = false;
    bool closed_ = false;
    bool waiting_ = true;

    Side in_;
    Side up_;
    std::unique_ptr<ByteStream> upstream_;
    std::shared_ptr<Dialer> dialer_;
    // Which connection upstream_ is, so that the next request may reuse it.
    std::string upstream_route_;
    std::shared_ptr<const UpstreamSetting> upstream_setting_;
    std::string out_;
    std::string upstream_out_;

    HttpRequestHead request_;
    std::string request_bytes_;  // the head as sent upstream, for one retry
    bool via_proxy_ = false;
    bool may_retry_ = false;
    bool awaiting_answer_ = false;
    bool finishing_ = false;
    // upstream_ is kept between requests and watched for its closing.
    bool upstream_idle_ = false;
    std::uint64_t upstream_keeps_ = 0;
    bool continued_ = false;
    ChunkedScanner scanner_;
    bool keep_upstream_ = false;
    bool keep_client_ = false;

    struct Pipe {
        std::vector<char> buffer;
        bool ended = false;
    };
    Pipe pipes_[2];
};

}  // namespace korvane
