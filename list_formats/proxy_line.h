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
    Proxy,    // the proxy is read
    NoColon,  // a line without ":": left out silently
    BadPort,  // the port is missing or no whole number
};

// Reads one trimmed, non-empty line (see read_pasted_list). Decoded texts
// go to `store`.
LineReading read_proxy_line(std::string_view line, ListFormat format, TextStore& store, PastedProxy& proxy);

}  // namespace korvane_pc
