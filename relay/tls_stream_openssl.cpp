#include <asio/ssl.hpp>

#include "byte_stream.h"
#include "common/path_text.h"
#include "relay/upstream.h"

namespace korvane {

namespace {

class TlsStream final : public ByteStream {
public:
    TlsStream(asio::ip::tcp::socket socket, asio::ssl::context& context) : stream_(std::move(socket), context) {}
    void read_some(asio::mutable_buffer buffer, IoHandler handler) override {
        stream_.async_read_some(buffer, std::move(handler));
    }
    void write_all(asio::const_buffer buffer, IoHandler handler) override {
        asio::async_write(stream_, buffer, std::move(handler));
    }
    // A close_notify would wait for the peer's; the tunnel's other end
    // closing says enough.
    void shutdown_send() noexcept override {}
    void close() noexcept override {
        std::error_code ignored;
        stream_.lowest_layer().close(ignored);
    }
    // Bytes OpenSSL holds already count as readable, so the socket alone
    // could miss them: a kept TLS connection with any is not reused.
    void wait_readable(std::function<void(const std::error_code&)> done) override {
        stream_.lowest_layer().async_wait(asio::socket_base::wait_read, std::move(done));
    }
    void cancel() noexcept override {
        std::error_code ignored;
        stream_.lowest_layer().cancel(ignored);
    }
    asio::ssl::stream<asio::ip::tcp::socket>& stream() { return stream_; }

private:
    asio::ssl::stream<asio::ip::tcp::socket> stream_;
};

}  // namespace

struct TlsClientContext::Impl {
    asio::ssl::context context{asio::ssl::context::tls_client};
};

TlsClientContext::TlsClientContext(const std::filesystem::path& authority_file) : impl_(std::make_unique<Impl>()) {
    std::error_code error;
    impl_->context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                                   asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                                   asio::ssl::context::no_tlsv1_1,
                               error);
    if (authority_file.empty()) {
        impl_->context.set_default_verify_paths(error);
    } else {
        impl_->context.load_verify_file(path_to_utf8(authority_file), error);
    }
    if (error) throw RelayError("Không nạp được chứng chỉ gốc cho TLS tới proxy: " + error.message());
    impl_->context.set_verify_mode(asio::ssl::verify_peer);
}

TlsClientContext::~TlsClientContext() = default;

std::unique_ptr<ByteStream> TlsClientContext::wrap(asio::ip::tcp::socket socket, const std::string& host) {
    auto stream = std::make_unique<TlsStream>(std::move(socket), impl_->context);
    std::error_code error;
    asio::ip::make_address(host, error);
    // A name goes in the handshake (SNI); an address does not.
    if (error) SSL_set_tlsext_host_name(stream->stream().native_handle(), host.c_str());
    stream->stream().set_verify_callback(asio::ssl::host_name_verification(host));
    return stream;
}

void TlsClientContext::handshake(ByteStream& stream, std::function<void(const std::error_code&)> done) {
    static_cast<TlsStream&>(stream).stream().async_handshake(asio::ssl::stream_base::client, std::move(done));
}

}  // namespace korvane
