#pragma once

#include <memory>
#include <string>

// Real proxy servers on 127.0.0.1 for the checks through a proxy: Debian's
// tinyproxy (HTTP, BasicAuth) and microsocks (SOCKS5, user name and
// password), each on a port of its own.
namespace korvane::testing {

// Where a proxy listens and the account it takes, as a row holds them.
struct ProxyEndpoint {
    std::string protocol;  // the row's protocol cell: "http" or "socks5"
    std::string host = "127.0.0.1";
    int port = 0;
    std::string user;
    std::string password;
};

// The accounts. tinyproxy's configuration takes only letters, digits and
// "-._" in them; the odd SOCKS5 account holds ":", "@" and "%".
inline constexpr const char* kHttpProxyUser = "korvane-http";
inline constexpr const char* kHttpProxyPassword = "pw.http-Q7x2k";
inline constexpr const char* kSocksProxyUser = "korvane-socks";
inline constexpr const char* kSocksProxyPassword = "pw.socks-L9m4z";
inline constexpr const char* kOddSocksProxyUser = "us:er@x%41";
inline constexpr const char* kOddSocksProxyPassword = "p@ss:w%3Ard%";

// The environment variable that names the stage's proxies to a Windows test
// program under Wine: "http=PORT socks5=PORT socks5-odd=PORT https-tls=PORT
// https-tls-misnamed=PORT", and the host's file that holds the TLS proxy's certificate as
// kTlsCertificateWord=FILE.
inline constexpr const char* kProxiesVariable = "KORVANE_TEST_PROXIES";
inline constexpr const char* kTlsCertificateWord = "https-tls-certificate";

// The three proxies of the tests, one per account: on Linux started by this
// process for as long as it runs (a missing program fails loudly); in the
// Windows build, those that scripts/test-stages/20-windows.sh started, as
// kProxiesVariable names them.
class TestProxies {
public:
    static const TestProxies& shared();

    TestProxies();
    ~TestProxies();
    TestProxies(const TestProxies&) = delete;
    TestProxies& operator=(const TestProxies&) = delete;

    const ProxyEndpoint& http() const { return http_; }
    const ProxyEndpoint& socks5() const { return socks5_; }
    const ProxyEndpoint& odd_socks5() const { return odd_socks5_; }
    // A TLS proxy (tests/support/tls_front.h) in front of http(), with its
    // account: a row of protocol "https".
    const ProxyEndpoint& tls_http() const { return tls_http_; }
    // The same on 127.0.0.2, with a certificate that names 127.0.0.1, ::1
    // and localhost only.
    const ProxyEndpoint& misnamed_tls_http() const { return misnamed_tls_http_; }
    // The TLS proxies' certificate (in the Windows build, as the proxies'
    // host wrote it; empty when it named none).
    const std::string& tls_certificate_pem() const { return tls_certificate_pem_; }

    // "http=PORT socks5=PORT socks5-odd=PORT https-tls=PORT
    // https-tls-misnamed=PORT", as kProxiesVariable holds it.
    std::string ports_text() const;

private:
    struct Processes;
    std::unique_ptr<Processes> processes_;
    ProxyEndpoint http_;
    ProxyEndpoint socks5_;
    ProxyEndpoint odd_socks5_;
    ProxyEndpoint tls_http_;
    ProxyEndpoint misnamed_tls_http_;
    std::string tls_certificate_pem_;
};

#ifndef _WIN32
// One Debian proxy as a child process, ended with this object (and with
// the thread that started it, should this process die first).
class ProxyProcess {
public:
    // An HTTP proxy that asks for this account (BasicAuth); with
    // log_requests, its log names every request it serves.
    static std::unique_ptr<ProxyProcess> tinyproxy(const std::string& user, const std::string& password,
                                                   bool log_requests = false);
    // A SOCKS5 proxy that asks for this account; its log names every
    // connection it makes.
    static std::unique_ptr<ProxyProcess> microsocks(const std::string& user, const std::string& password);
    // An HTTP proxy (privoxy) that forwards everything to a SOCKS5 parent on
    // 127.0.0.1 with this account, names resolved there.
    static std::unique_ptr<ProxyProcess> privoxy(int socks_port, const std::string& user,
                                                 const std::string& password);

    ~ProxyProcess();
    ProxyProcess(const ProxyProcess&) = delete;
    ProxyProcess& operator=(const ProxyProcess&) = delete;

    int port() const { return port_; }
    // What the proxy has written so far.
    std::string log() const;

private:
    ProxyProcess() = default;
    int pid_ = -1;
    int port_ = 0;
    std::string folder_;  // its configuration and log
};
#endif

}  // namespace korvane::testing
