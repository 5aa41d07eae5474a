#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "relay/destination.h"

// The SOCKS messages the relay reads from local clients (RFC 1928 greeting
// and request; SOCKS4 and 4a requests).
namespace korvane {

enum class SocksParseStatus { Complete, Incomplete, Malformed };

// SOCKS5 reply codes.
inline constexpr std::uint8_t kSocksSucceeded = 0x00;
inline constexpr std::uint8_t kSocksGeneralFailure = 0x01;
inline constexpr std::uint8_t kSocksNotAllowed = 0x02;
inline constexpr std::uint8_t kSocksNetworkUnreachable = 0x03;
inline constexpr std::uint8_t kSocksHostUnreachable = 0x04;
inline constexpr std::uint8_t kSocksConnectionRefused = 0x05;
inline constexpr std::uint8_t kSocksTtlExpired = 0x06;
inline constexpr std::uint8_t kSocksCommandNotSupported = 0x07;
inline constexpr std::uint8_t kSocksAddressTypeNotSupported = 0x08;

struct Socks5Greeting {
    SocksParseStatus status = SocksParseStatus::Incomplete;
    std::size_t length = 0;
    bool offers_no_login = false;
};

Socks5Greeting parse_socks5_greeting(std::string_view bytes);

struct SocksRequest {
    SocksParseStatus status = SocksParseStatus::Incomplete;
    std::size_t length = 0;
    // The reply code for a request that cannot be served (unknown command or
    // address type, a name that is no host name); kSocksSucceeded otherwise.
    std::uint8_t refusal = kSocksSucceeded;
    Destination destination;
};

SocksRequest parse_socks5_request(std::string_view bytes);
// SOCKS4 and 4a CONNECT; the refusal is then any non-zero value.
SocksRequest parse_socks4_request(std::string_view bytes);

// The relay's SOCKS5 reply: the code, and 0.0.0.0:0 as the bound address.
std::string socks5_reply(std::uint8_t code);

// SOCKS5 to the upstream: the greeting (with user name and password when
// there is a login), the RFC 1929 login, and the CONNECT of a destination
// by name or address as the client gave it.
std::string socks5_greeting(bool with_login);
std::string socks5_login(std::string_view user, std::string_view password);
std::string socks5_connect(const Destination& destination);
// The length of the upstream's reply to a CONNECT once its first five bytes
// are there; 0 when its address type is unknown.
std::size_t socks5_reply_length(std::string_view first_five);

}  // namespace korvane
