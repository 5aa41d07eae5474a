#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "list_formats/list_format.h"
#include "list_formats/pasted_list.h"

// One line of a proxy list, read in the List tab's formats.
namespace korvane_pc {

// The protocol that a line beginning with a proxy URL's scheme stands for
// (socks5h as socks5), and the length of "scheme://"; nothing for any other
// line.
struct LineScheme {
    std::string_view protocol;
    std::size_t length = 0;
};
std::optional<LineScheme> line_scheme(std::string_view line);

enum class LineReading {
    Proxy,     // the proxy is read
    NoColon,   // a line without ":": left out silently
    BadPort,   // the port is missing or no whole number
    BareIpv6,  // Auto: an IPv6 address without brackets, whose port cannot be told
};

struct LineResult {
    LineReading reading = LineReading::Proxy;
    // The Format left fields of the line unread: fields after host:port in
    // host:port, or in username:password@host:port a line without "@"
    // (read as host:port) or with fields after the port.
    bool dropped_fields = false;
    // The form the line was read in: its scheme's ProxyUrl, else the Format
    // or, under Auto, the shape it was taken for.
    ListFormat shape = ListFormat::HostPortUserPass;
};

// Reads one trimmed, non-empty line (see read_proxy_list). Decoded texts
// go to `store`.
LineResult read_proxy_line(std::string_view line, ListFormat format, TextStore& store, PastedProxy& proxy);

}  // namespace korvane_pc
