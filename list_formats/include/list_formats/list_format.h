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
    // Reading only: each line by its shape (see read_proxy_list). Written
    // as HostPortUserPass.
    Auto,
};

// The forms an export writes.
inline constexpr std::array<ListFormat, 5> kListFormats = {ListFormat::HostPortUserPass, ListFormat::HostPort,
                                                           ListFormat::UserPassAtHostPort, ListFormat::ProxyUrl,
                                                           ListFormat::Csv};

// The List tab's Format choices, in the order the drop-down shows them.
inline constexpr std::array<ListFormat, 4> kListTabFormats = {
    ListFormat::Auto, ListFormat::HostPortUserPass, ListFormat::HostPort, ListFormat::UserPassAtHostPort};
// The choice where the window has kept none yet.
inline constexpr ListFormat kDefaultListTabFormat = ListFormat::Auto;

// The format's name as the window shows it ("Tự nhận dạng" for Auto).
std::string_view list_format_name(ListFormat format);
// The format named so, or nothing.
std::optional<ListFormat> list_format_named(std::string_view name);

// Whether lines written in the format carry the proxy's protocol.
bool carries_protocol(ListFormat format);

}  // namespace korvane_pc
