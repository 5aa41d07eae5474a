#pragma once

#include <string_view>

namespace korvane_pc {

// Whether the text is an IPv6 address as written without brackets: eight
// groups of one to four hex digits parted by ":", or fewer with one "::"
// standing for the rest, the last two groups possibly a dotted IPv4
// address (four numbers up to 255 without leading zeros), as inet_pton
// reads it. No zone ("%eth0").
bool is_ipv6_address(std::string_view text);

}  // namespace korvane_pc
