#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "asio_config.h"

namespace korvane {

using IoHandler = std::function<void(const std::error_code&, std::size_t)>;

// One end of a connection as the relay moves bytes over it: plain TCP, or
// TLS to a proxy. Used on the relay's thread only.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    virtual void read_some(asio::mutable_buffer buffer, IoHandler handler) = 0;
    // The whole buffer, or an error.
    virtual void write_all(asio::const_buffer buffer, IoHandler handler) = 0;
    // Tells the peer nothing more comes (where the transport can say so).
    virtual void shutdown_send() noexcept = 0;
    virtual void close() noexcept = 0;
    // For a kept connection between requests: done when the peer sends or
    // closes, either of which leaves it unfit to reuse.
    virtual void wait_readable(std::function<void(const std::error_code&)> done) = 0;
    // Ends what waits on the stream, which stays open.
    virtual void cancel() noexcept = 0;
};

class TcpStream final : public ByteStream {
public:
    explicit TcpStream(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}
    void read_some(asio::mutable_buffer buffer, IoHandler handler) override;
    void write_all(asio::const_buffer buffer, IoHandler handler) override;
    void shutdown_send() noexcept override;
    void close() noexcept override;
    void wait_readable(std::function<void(const std::error_code&)> done) override;
    void cancel() noexcept override;
    asio::ip::tcp::socket& socket() { return socket_; }

private:
    asio::ip::tcp::socket socket_;
};

// The errors of a TLS handshake that refused the proxy's certificate (an
// authority not trusted, another host name, out of date), whose message
// says which: told to the user apart from a proxy that cannot be reached.
const std::error_category& tls_certificate_category();

// TLS to an upstream proxy, its certificate verified for its host name
// against the system's authorities (or the given file): OpenSSL, or
// Schannel on Windows.
class TlsClientContext {
public:
    // Throws RelayError when the authorities cannot be loaded.
    explicit TlsClientContext(const std::filesystem::path& authority_file);
    ~TlsClientContext();
    TlsClientContext(const TlsClientContext&) = delete;
    TlsClientContext& operator=(const TlsClientContext&) = delete;

    // A connected socket to the proxy, for TLS to host; then the handshake
    // on that stream. Closing the stream cuts the handshake short.
    std::unique_ptr<ByteStream> wrap(asio::ip::tcp::socket socket, const std::string& host);
    static void handshake(ByteStream& stream, std::function<void(const std::error_code&)> done);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvane
