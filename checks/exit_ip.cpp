#include "exit_ip.h"

#include "common/ip_address.h"

namespace korvane_pc {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string exit_ip_of(std::string_view body) {
    while (!body.empty() && is_blank(body.front())) body.remove_prefix(1);
    while (!body.empty() && is_blank(body.back())) body.remove_suffix(1);
    return korvane::is_ipv4_address(body) || korvane::is_ipv6_address(body) ? std::string(body) : std::string();
}

}  // namespace korvane_pc
