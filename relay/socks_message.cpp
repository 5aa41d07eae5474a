#include "relay/socks_message.h"

#include <cstring>

#include "asio_config.h"

namespace korvane {

namespace {

constexpr std::uint8_t kVersion5 = 0x05;
constexpr std::uint8_t kCommandConnect = 0x01;
constexpr std::uint8_t kAddressIPv4 = 0x01;
constexpr std::uint8_t kAddressName = 0x03;
constexpr std::uint8_t kAddressIPv6 = 0x04;
constexpr std::uint8_t kNoLogin = 0x00;
constexpr std::uint8_t kUserPassword = 0x02;
// A SOCKS4 user id or 4a host name longer than this is no request.
constexpr std::size_t kMaxSocks4Field = 255;

std::uint8_t byte_at(std::string_view bytes, std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); }

std::uint16_t port_at(std::string_view bytes, std::size_t i) {
    return static_cast<std::uint16_t>((byte_at(bytes, i) << 8) | byte_at(bytes, i + 1));
}

std::string ipv4_text(std::string_view bytes, std::size_t i) {
    asio::ip::address_v4::bytes_type raw{};
    std::memcpy(raw.data(), bytes.data() + i, 4);
    return asio::ip::address_v4(raw).to_string();
}

void append_port(std::string& out, std::uint16_t port) {
    out += static_cast<char>(port >> 8);
    out += static_cast<char>(port & 0xFF);
}

}  // namespace

Socks5Greeting parse_socks5_greeting(std::string_view bytes) {
    Socks5Greeting greeting;
    if (bytes.size() < 2) return greeting;
    if (byte_at(bytes, 0) != kVersion5 || byte_at(bytes, 1) == 0) {
        greeting.status = SocksParseStatus::Malformed;
        return greeting;
    }
    const std::size_t methods = byte_at(bytes, 1);
    if (bytes.size() < 2 + methods) return greeting;
    for (std::size_t i = 0; i < methods; ++i) {
        if (byte_at(bytes, 2 + i) == kNoLogin) greeting.offers_no_login = true;
    }
    greeting.status = SocksParseStatus::Complete;
    greeting.length = 2 + methods;
    return greeting;
}

SocksRequest parse_socks5_request(std::string_view bytes) {
    SocksRequest request;
    if (bytes.size() < 5) return request;
    if (byte_at(bytes, 0) != kVersion5 || byte_at(bytes, 2) != 0) {
        request.status = SocksParseStatus::Malformed;
        return request;
    }
    const std::uint8_t type = byte_at(bytes, 3);
    std::size_t length = 0;
    switch (type) {
    case kAddressIPv4: length = 4 + 4 + 2; break;
    case kAddressIPv6: length = 4 + 16 + 2; break;
    case kAddressName:
        if (byte_at(bytes, 4) == 0) {
            request.status = SocksParseStatus::Malformed;
            return request;
        }
        length = 4 + 1 + byte_at(bytes, 4) + 2;
        break;
    default:
        // Its length cannot be known: answered, then closed.
        request.status = SocksParseStatus::Complete;
        request.length = bytes.size();
        request.refusal = kSocksAddressTypeNotSupported;
        return request;
    }
    if (bytes.size() < length) return request;
    request.status = SocksParseStatus::Complete;
    request.length = length;
    const std::uint16_t port = port_at(bytes, length - 2);
    std::optional<Destination> destination;
    if (type == kAddressIPv4) {
        destination = Destination{Destination::Type::IPv4, ipv4_text(bytes, 4), port};
    } else if (type == kAddressIPv6) {
        asio::ip::address_v6::bytes_type raw{};
        std::memcpy(raw.data(), bytes.data() + 4, 16);
        destination = Destination{Destination::Type::IPv6, asio::ip::address_v6(raw).to_string(), port};
    } else {
        destination = destination_from_host(bytes.substr(5, byte_at(bytes, 4)), port);
    }
    if (byte_at(bytes, 1) != kCommandConnect) {
        request.refusal = kSocksCommandNotSupported;
    } else if (!destination || port == 0) {
        request.refusal = kSocksGeneralFailure;
    } else {
        request.destination = std::move(*destination);
    }
    return request;
}

SocksRequest parse_socks4_request(std::string_view bytes) {
    SocksRequest request;
    // VN 4, CD, DSTPORT, DSTIP, USERID NUL [, HOST NUL when DSTIP is 0.0.0.x]
    if (bytes.size() < 8) return request;
    if (byte_at(bytes, 0) != 0x04) {
        request.status = SocksParseStatus::Malformed;
        return request;
    }
    const std::size_t user_end = bytes.find('\0', 8);
    if (user_end == std::string_view::npos) {
        if (bytes.size() > 8 + kMaxSocks4Field) request.status = SocksParseStatus::Malformed;
        return request;
    }
    const std::uint16_t port = port_at(bytes, 2);
    const bool named =
        byte_at(bytes, 4) == 0 && byte_at(bytes, 5) == 0 && byte_at(bytes, 6) == 0 && byte_at(bytes, 7) != 0;
    std::optional<Destination> destination;
    std::size_t length = user_end + 1;
    if (named) {
        const std::size_t host_end = bytes.find('\0', length);
        if (host_end == std::string_view::npos) {
            if (bytes.size() > length + kMaxSocks4Field) request.status = SocksParseStatus::Malformed;
            return request;
        }
        destination = destination_from_host(bytes.substr(length, host_end - length), port);
        length = host_end + 1;
    } else {
        destination = Destination{Destination::Type::IPv4, ipv4_text(bytes, 4), port};
    }
    request.status = SocksParseStatus::Complete;
    request.length = length;
    if (byte_at(bytes, 1) != kCommandConnect || !destination || port == 0) {
        request.refusal = kSocksGeneralFailure;
    } else {
        request.destination = std::move(*destination);
    }
    return request;
}

std::string socks5_reply(std::uint8_t code) {
    return std::string{static_cast<char>(kVersion5),
                       static_cast<char>(code),
                       0,
                       static_cast<char>(kAddressIPv4),
                       0,
                       0,
                       0,
                       0,
                       0,
                       0};
}

std::string socks5_greeting(bool with_login) {
    if (with_login)
        return std::string{static_cast<char>(kVersion5), 2, static_cast<char>(kNoLogin), kUserPassword};
    return std::string{static_cast<char>(kVersion5), 1, static_cast<char>(kNoLogin)};
}

std::string socks5_login(std::string_view user, std::string_view password) {
    std::string out;
    out += '\x01';
    out += static_cast<char>(user.size());
    out += user;
    out += static_cast<char>(password.size());
    out += password;
    return out;
}

std::string socks5_connect(const Destination& destination) {
    std::string out{static_cast<char>(kVersion5), static_cast<char>(kCommandConnect), 0};
    std::error_code error;
    if (destination.type == Destination::Type::IPv4) {
        const auto raw = asio::ip::make_address_v4(destination.host, error).to_bytes();
        out += static_cast<char>(kAddressIPv4);
        out.append(reinterpret_cast<const char*>(raw.data()), raw.size());
    } else if (destination.type == Destination::Type::IPv6) {
        const auto raw = asio::ip::make_address_v6(destination.host, error).to_bytes();
        out += static_cast<char>(kAddressIPv6);
        out.append(reinterpret_cast<const char*>(raw.data()), raw.size());
    } else {
        out += static_cast<char>(kAddressName);
        out += static_cast<char>(destination.host.size());
        out += destination.host;
    }
    append_port(out, destination.port);
    return out;
}

std::size_t socks5_reply_length(std::string_view first_five) {
    switch (byte_at(first_five, 3)) {
    case kAddressIPv4: return 4 + 4 + 2;
    case kAddressIPv6: return 4 + 16 + 2;
    case kAddressName: return 4 + 1 + byte_at(first_five, 4) + 2;
    default: return 0;
    }
}

}  // namespace korvane
