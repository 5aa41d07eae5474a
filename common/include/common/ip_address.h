#pragma once

#include <string_view>

// IP addresses as text, read as inet_pton reads them.
namespace korvane {

// Four decimal numbers of 0 to 255 joined by dots, none with a leading
// zero (some programs read one as octal).
bool is_ipv4_address(std::string_view text);

// An IPv6 address without brackets: eight groups of one to four hex digits
// parted by ":", or fewer with one "::" standing for the rest, the last two
// groups possibly an IPv4 address as above. No zone ("%eth0").
bool is_ipv6_address(std::string_view text);

}  // namespace korvane
