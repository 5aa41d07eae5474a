#pragma once

#include <string>
#include <string_view>

namespace korvane_pc {

// The answer of the check URL when it is one IP address (IPv4 in dotted
// decimal, or IPv6), white space around it left out; else empty.
std::string exit_ip_of(std::string_view body);

}  // namespace korvane_pc
