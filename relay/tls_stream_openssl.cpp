#include <openssl/x509v3.h>

#include <asio/ssl.hpp>

#include "byte_stream.h"
#include "common/path_text.h"
#include "relay/upstream.h"

namespace korvane {

namespace {

class TlsStream final : public ByteStream {
public:
    TlsStream(asio::ip::tcp::socket socket, asio::ssl::context& context) : stream_(std::move(socket), context) {}
    // Most proxies close without a close_notify: that is the connection's
    // end, as over TCP (and over Schannel), so a kept one closed under a
    // request is retried rather than the local program's closed.
    void read_some(asio::mutable_buffer buffer, IoHandler handler) override {
        stream_.async_read_some(
            buffer, [handler = std::move(handler)](const std::error_code& error, std::size_t read) {
                handler(error == asio::ssl::error::stream_truncated ? asio::error::eof : error, read);
            });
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
        if (SSL_has_pending(stream_.native_handle()) == 1) {
            asio::post(stream_.get_executor(), [done = std::move(done)] { done({}); });
            return;
        }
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

// X509_V_ERR_* codes, in OpenSSL's words.
class CertificateCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "tls certificate"; }
    std::string message(int code) const override { return X509_verify_cert_error_string(code); }
};

}  // namespace

const std::error_category& tls_certificate_category() {
    static const CertificateCategory category;
    return category;
}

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
    SSL* ssl = stream->stream().native_handle();
    std::error_code error;
    asio::ip::make_address(host, error);
    // OpenSSL's own check of the name, so that a refusal says what failed.
    // A name goes in the handshake (SNI); an address does not.
    X509_VERIFY_PARAM* check = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (error) {
        SSL_set_tlsext_host_name(ssl, host.c_str());
        X509_VERIFY_PARAM_set1_host(check, host.c_str(), host.size());
    } else {
        X509_VERIFY_PARAM_set1_ip_asc(check, host.c_str());
    }
    return stream;
}

void TlsClientContext::handshake(ByteStream& stream, std::function<void(const std::error_code&)> done) {
    auto& tls = static_cast<TlsStream&>(stream).stream();
    tls.async_handshake(asio::ssl::stream_base::client,
                        [&tls, done = std::move(done)](const std::error_code& error) {
                            const long verified = SSL_get_verify_result(tls.native_handle());
                            if (error && verified != X509_V_OK) {
                                done(std::error_code(static_cast<int>(verified), tls_certificate_category()));
                                return;
                            }
                            done(error);
                        });
}

}  // namespace korvane
