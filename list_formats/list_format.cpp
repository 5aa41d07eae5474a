#include "list_formats/list_format.h"

namespace korvane_pc {

std::string_view list_format_name(ListFormat format) {
    switch (format) {
    case ListFormat::HostPortUserPass: return "host:port:username:password";
    case ListFormat::HostPort: return "host:port";
    case ListFormat::UserPassAtHostPort: return "username:password@host:port";
    case ListFormat::ProxyUrl: return "protocol://username:password@host:port";
    case ListFormat::Csv: return "CSV";
    case ListFormat::Auto: return "Tự nhận dạng";
    }
    return {};
}

std::optional<ListFormat> list_format_named(std::string_view name) {
    for (const ListFormat format : kListFormats) {
        if (list_format_name(format) == name) return format;
    }
    if (list_format_name(ListFormat::Auto) == name) return ListFormat::Auto;
    return std::nullopt;
}

bool carries_protocol(ListFormat format) { return format == ListFormat::ProxyUrl || format == ListFormat::Csv; }

}  // namespace korvane_pc
