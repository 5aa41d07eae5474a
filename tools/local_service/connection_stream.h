#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include <httplib.h>
#include <openssl/ssl.h>

namespace korvane::local_service {

// One accepted connection, plain or TLS, in the form cpp-httplib reads and
// writes. It keeps every byte it reads: cpp-httplib files headers by name,
// and the tests need them in the order the client sent them.
class ConnectionStream final : public httplib::Stream {
public:
    // tls is null for a plain connection. stopping cuts every wait short.
    ConnectionStream(socket_t socket, SSL_CTX* tls, const std::atomic<bool>& stopping);
    ~ConnectionStream() override;
    ConnectionStream(const ConnectionStream&) = delete;
    ConnectionStream& operator=(const ConnectionStream&) = delete;

    // The TLS handshake; true at once for a plain connection.
    bool open();

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return socket_; }

    const std::string& received() const { return received_; }

    // Writes every byte; false when the peer has gone.
    bool send_all(std::string_view bytes);
    // The answer has been written by hand: what cpp-httplib writes after
    // this is dropped.
    void mute() { muted_ = true; }
    // Ends the connection at once, in the middle of an answer if need be.
    void cut();

private:
    bool wait_for(short events) const;

    socket_t socket_;
    SSL* ssl_ = nullptr;
    const std::atomic<bool>& stopping_;
    std::string received_;
    bool muted_ = false;
    bool cut_ = false;
};

}  // namespace korvane::local_service
