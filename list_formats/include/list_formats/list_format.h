#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace korvane_pc {

// The forms a proxy list is read and written in.
enum class ListFormat {
    HostPortUserPass,    // host:port:username:password
    HostPort,            // host:port
    UserPassAtHostPort,  // username:password@host:port
    ProxyUrl,            // protocol://username:password@host:port, percent-encoded
    Csv,                 // every column of the table but Actions, with a heading row
};

inline constexpr std::array<ListFormat, 5> kListFormats = {ListFormat::HostPortUserPass, ListFormat::HostPort,
                                                           ListFormat::UserPassAtHostPort, ListFormat::ProxyUrl,
                                                           ListFormat::Csv};

// The format's name as the window shows it; the first three are the List
// tab's Format choices.
std::string_view list_format_name(ListFormat format);
// The format named so, or nothing.
std::optional<ListFormat> list_format_named(std::string_view name);

// Whether lines written in the format carry the proxy's protocol.
bool carries_protocol(ListFormat format);

}  // namespace korvane_pc
