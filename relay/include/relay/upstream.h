#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvane {

// A failure of the relay that the caller shows: a port that cannot be had,
// an upstream the relay cannot speak. Carries a text for the user.
class RelayError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How the relay speaks to the row's proxy.
enum class UpstreamKind {
    Http,          // an HTTP proxy: CONNECT for tunnels, plain requests in absolute form
    HttpsConnect,  // an "https" row that is an HTTP proxy carrying HTTPS: as Http
    HttpsTls,      // an "https" row with TLS to the proxy, HTTP proxying inside it
    Socks5,        // RFC 1928 with RFC 1929 user name and password; names resolved at the proxy
};

// How an https row's proxy worked when it was checked.
enum class HttpsWay { Connect, Tls };

// The proxy of the row in use, with its login.
struct Upstream {
    UpstreamKind kind = UpstreamKind::Http;
    std::string host;
    std::uint16_t port = 0;
    std::string user;
    std::string password;

    bool has_login() const { return !user.empty() || !password.empty(); }
    bool operator==(const Upstream&) const = default;
};

// The upstream of a row: its protocol cell ("http", "https", "socks5",
// "socks5h", letter case ignored), address, port and login; an https row
// goes the way its check found working. Throws RelayError with a text for
// the user for a protocol the relay cannot speak, a port outside 1..65535,
// an address that is not a host name or IP address, or a login too long
// for the protocol.
Upstream upstream_for_row(std::string_view protocol, std::string_view host, std::int64_t port,
                          std::string_view user, std::string_view password,
                          HttpsWay https_way = HttpsWay::Connect);

// Throws RelayError when the upstream is not well formed.
void check_upstream(const Upstream& upstream);

// "http", "https", "https (TLS)", "socks5": for log lines and the window.
std::string_view upstream_kind_name(UpstreamKind kind);

}  // namespace korvane
