#include "relay/destination.h"

#include <charconv>
#include <system_error>

#include "asio_config.h"

namespace korvane {

namespace {

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '%';
}

}  // namespace

std::string Destination::authority() const {
    const std::string shown = type == Type::IPv6 ? "[" + host + "]" : host;
    return shown + ":" + std::to_string(port);
}

std::optional<Destination> destination_from_host(std::string_view host, std::uint16_t port) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        std::error_code error;
        const auto v6 = asio::ip::make_address_v6(std::string(host), error);
        // A zone ("fe80::1%eth0") names an interface of this PC: not a destination.
        if (error || v6.scope_id() != 0) return std::nullopt;
        return Destination{Destination::Type::IPv6, v6.to_string(), port};
    }
    if (host.empty() || host.size() > 255) return std::nullopt;
    std::error_code error;
    if (host.find(':') != std::string_view::npos) {
        const auto v6 = asio::ip::make_address_v6(std::string(host), error);
        if (error || v6.scope_id() != 0) return std::nullopt;
        return Destination{Destination::Type::IPv6, v6.to_string(), port};
    }
    const auto v4 = asio::ip::make_address_v4(std::string(host), error);
    if (!error) return Destination{Destination::Type::IPv4, v4.to_string(), port};
    for (const char c : host) {
        if (!is_name_char(c)) return std::nullopt;
    }
    return Destination{Destination::Type::Name, std::string(host), port};
}

std::optional<Destination> destination_from_authority(std::string_view authority) {
    const std::size_t colon = authority.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view host = authority.substr(0, colon);
    const std::string_view port_text = authority.substr(colon + 1);
    // An IPv6 address needs its brackets here, or its last group would read as the port.
    if (host.find(':') != std::string_view::npos && host.front() != '[') return std::nullopt;
    unsigned port = 0;
    const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (error != std::errc() || end != port_text.data() + port_text.size() || port_text.size() > 5 || port == 0 ||
        port > 65535) {
        return std::nullopt;
    }
    return destination_from_host(host, static_cast<std::uint16_t>(port));
}

}  // namespace korvane
