#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

// The ProxyServer text for one host and port, HTTP and HTTPS alike:
// "http={address};https={address}". The host must be a host name (letters,
// digits, ".", "-", "_") or an IP address, an IPv6 one with or without its
// brackets, and the port 1 to 65535: anything else could add entries of its
// own to the user's system proxy. Throws SystemProxyError with a text for
// the user.
std::string proxy_server_value(std::string_view host, std::int64_t port);

}  // namespace korvane
