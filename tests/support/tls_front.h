#pragma once

#include <memory>
#include <string>

namespace korvane::testing {

// A TLS proxy for the tests: listens on 127.0.0.1, takes TLS with a
// self-signed certificate made for this run, and carries each connection's
// bytes to a plain proxy on 127.0.0.1 (the tests' tinyproxy), as a proxy
// sold as "HTTPS" that speaks TLS itself does. Every front of a process has
// the same certificate, for 127.0.0.1, ::1 and localhost: one that listens
// at another address of 127.0.0.0/8 is reached at an address its
// certificate does not name.
class TlsFront {
public:
    explicit TlsFront(int backend_port, const std::string& listen_address = "127.0.0.1");
    ~TlsFront();
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    int port() const;
    // A client that trusts this as its only authority accepts the front.
    const std::string& certificate_pem() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::testing
