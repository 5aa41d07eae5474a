#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "checks/check_batch.h"

namespace korvane_pc {

// One check through a row's proxy.
struct ProxyTarget {
    std::uint64_t row_id = 0;
    // "{scheme}://{host}:{port}": http, https, or socks5h (names resolve at
    // the proxy). Never holds the credentials.
    std::string proxy_url;
    // An HTTP or HTTPS proxy, which answers for itself with an HTTP status.
    bool http_proxy = false;
    bool tls_proxy = false;
    std::string user;
    std::string password;
    // Why the row cannot be checked at all; nothing is sent then.
    std::optional<std::string> error;
};

// The row's protocol, address and port made into the proxy to go through.
// The address is taken as a host name or an IP literal and nothing else, so
// that no cell can add a user, a path or another port to the proxy's URL.
ProxyTarget proxy_target(const CheckJob& job);

}  // namespace korvane_pc
