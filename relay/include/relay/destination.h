#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// Where a local client wants to go: a host name or an IP address, and a
// port. Names are kept as the client gave them and resolved only where the
// connection is made (at the upstream proxy, unless it goes direct).
struct Destination {
    enum class Type { Name, IPv4, IPv6 };
    Type type = Type::Name;
    std::string host;  // IPv6 without brackets
    std::uint16_t port = 0;
    bool operator==(const Destination&) const = default;

    // "host:port", "[v6]:port".
    std::string authority() const;
};

// A host as a client names it: an IPv4 or IPv6 address (brackets optional
// around IPv6), or a host name of letters, digits and "-._~" and
// percent-escapes only, at most 255 bytes. Nothing else.
std::optional<Destination> destination_from_host(std::string_view host, std::uint16_t port);

// "host:port" or "[v6]:port" with a port of 1..65535.
std::optional<Destination> destination_from_authority(std::string_view authority);

}  // namespace korvane
