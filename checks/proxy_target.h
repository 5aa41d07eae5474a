#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "checks/check_batch.h"
#include "checks/check_result.h"

namespace korvane_pc {

// One way of speaking to a proxy.
enum class ProxyWay : std::uint8_t {
    Http,
    // HTTP to the proxy, everything through its CONNECT tunnel.
    HttpsConnect,
    // TLS to the proxy.
    HttpsTls,
    Socks5,
};

// One check through a row's proxy.
struct ProxyTarget {
    std::uint64_t row_id = 0;
    CheckKind kind = CheckKind::ThroughProxy;
    // The row's protocol; None for a detection.
    ProxyProtocol protocol = ProxyProtocol::None;
    // The address as it goes into a URL (an IPv6 literal in brackets), and
    // as it is resolved.
    std::string url_host;
    std::string host;
    int port = 0;
    std::string user;
    std::string password;
    // Why the row cannot be checked at all; nothing is sent then.
    std::optional<std::string> error;

    // "{scheme}://{host}:{port}" for the way: http, https or socks5h (names
    // resolve at the proxy). Never holds the credentials.
    std::string proxy_url(ProxyWay way) const;
};

// The row's protocol, address and port made into the proxy to go through.
// The address is taken as a host name or an IP literal and nothing else, so
// that no cell can add a user, a path or another port to the proxy's URL.
ProxyTarget proxy_target(const CheckJob& job);

}  // namespace korvane_pc
