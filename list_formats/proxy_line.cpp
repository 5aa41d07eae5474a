#include "proxy_line.h"

#include <array>
#include <string>
#include <utility>

#include "common/ip_address.h"
#include "common/text.h"
#include "url_text.h"

namespace korvane_pc {

namespace {

struct HostPortFields {
    std::string_view address;
    std::optional<std::string_view> port;  // the port field, when there is one
    std::optional<std::string_view> rest;  // what follows the port field's ":", when there is one
};

// "[address]" at the start, when its "]" ends the text or stands before a
// ":"; the length taken, or 0.
std::size_t bracketed_length(std::string_view text) {
    if (!text.starts_with('[')) return 0;
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || (close + 1 != text.size() && text[close + 1] != ':')) return 0;
    return close + 1;
}

// The port field and what follows it, from the text after the address's ":".
void split_port(std::optional<std::string_view> after, HostPortFields& fields) {
    if (!after) return;
    const std::size_t colon = after->find(':');
    fields.port = after->substr(0, colon);
    if (colon != std::string_view::npos) fields.rest = after->substr(colon + 1);
}

HostPortFields split_host_port(std::string_view text) {
    HostPortFields fields;
    std::optional<std::string_view> after;
    if (const std::size_t length = bracketed_length(text); length != 0) {
        fields.address = text.substr(1, length - 2);
        if (length < text.size()) after = text.substr(length + 1);
    } else {
        const std::size_t colon = text.find(':');
        fields.address = text.substr(0, colon);
        if (colon != std::string_view::npos) after = text.substr(colon + 1);
    }
    split_port(after, fields);
    return fields;
}

// "user:password" at its first ":".
void split_user_password(std::string_view text, std::string_view& user, std::string_view& password) {
    const std::size_t colon = text.find(':');
    user = text.substr(0, colon);
    password = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
}

// Whether fields after the port hold anything ("h:80:" and "h:80::" drop
// nothing).
bool holds_fields(const std::optional<std::string_view>& rest) {
    return rest && rest->find_first_not_of(':') != std::string_view::npos;
}

// A part that would decode to no text (bytes of no UTF-8 character, a NUL,
// which no list file may hold) stays as it is written.
std::string_view decoded(std::string_view text, TextStore& store) {
    if (!has_percent_escape(text)) return text;
    std::string plain = percent_decoded(text);
    if (!korvane::is_valid_utf8(plain) || plain.find('\0') != std::string::npos) return text;
    return store.keep(std::move(plain));
}

bool starts_with_any_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool read_port(const HostPortFields& fields, PastedProxy& proxy) {
    if (!fields.port) return false;
    const auto port = korvane::read_whole_number(*fields.port);
    if (!port) return false;
    proxy.port = *port;
    return true;
}

LineReading read_url(std::string_view line, const LineScheme& scheme, TextStore& store, PastedProxy& proxy) {
    std::string_view rest = line.substr(scheme.length);
    std::string_view user_info;
    const std::size_t at = rest.rfind('@');
    if (at != std::string_view::npos) {
        user_info = rest.substr(0, at);
        rest = rest.substr(at + 1);
    }
    rest = rest.substr(0, rest.find_first_of("/?#"));
    const HostPortFields fields = split_host_port(rest);
    if (!read_port(fields, proxy)) return LineReading::BadPort;
    proxy.address = decoded(fields.address, store);
    proxy.protocol = scheme.protocol;
    if (at != std::string_view::npos) {
        split_user_password(user_info, proxy.user, proxy.password);
        proxy.user = decoded(proxy.user, store);
        proxy.password = decoded(proxy.password, store);
    }
    return LineReading::Proxy;
}

// host:port[:user[:password]], the password keeping the rest of the line.
LineReading read_host_port_login(const HostPortFields& fields, PastedProxy& proxy) {
    if (!read_port(fields, proxy)) return LineReading::BadPort;
    proxy.address = fields.address;
    if (fields.rest) split_user_password(*fields.rest, proxy.user, proxy.password);
    return LineReading::Proxy;
}

// What an unbracketed IPv6 address makes of a text under Auto.
enum class BareAddress {
    None,      // no IPv6 address: read the text as usual
    Ipv6,      // an address and nothing that tells its port
    Ipv6Port,  // an address and, after its last ":", a port
};

BareAddress bare_ipv6(std::string_view text) {
    // A dotted IPv4 tail ends an IPv6 address, so a "." before the first
    // ":" rules one out: most lines, with an IPv4 address or a host name
    // first, are settled without reading further.
    if (text.substr(0, text.find(':')).find('.') != std::string_view::npos) return BareAddress::None;
    const std::size_t last = text.rfind(':');
    const bool port_after = last != std::string_view::npos && korvane::is_ipv6_address(text.substr(0, last)) &&
                            korvane::read_whole_number(text.substr(last + 1)).has_value();
    const bool whole = korvane::is_ipv6_address(text);
    if (whole) return BareAddress::Ipv6;  // with a port after it or not, the last group may be the port
    return port_after ? BareAddress::Ipv6Port : BareAddress::None;
}

// The text after the last "@" under Auto, when it is host:port and no more.
enum class AtHost { NotHostPort, HostPort, Ipv6 };

AtHost read_at_host(std::string_view text, PastedProxy& proxy) {
    HostPortFields fields;
    if (bracketed_length(text) == 0) {
        switch (bare_ipv6(text)) {
        case BareAddress::Ipv6: return AtHost::Ipv6;
        case BareAddress::Ipv6Port: {
            const std::size_t last = text.rfind(':');
            fields.address = text.substr(0, last);
            fields.port = text.substr(last + 1);
            break;
        }
        case BareAddress::None: fields = split_host_port(text); break;
        }
    } else {
        fields = split_host_port(text);
    }
    if (fields.rest || !read_port(fields, proxy)) return AtHost::NotHostPort;
    proxy.address = fields.address;
    return AtHost::HostPort;
}

LineResult read_auto(std::string_view line, PastedProxy& proxy) {
    LineResult result;
    if (bracketed_length(line) == 0) {
        switch (bare_ipv6(line)) {
        case BareAddress::Ipv6: result.reading = LineReading::BareIpv6; return result;
        case BareAddress::Ipv6Port: {
            const std::size_t last = line.rfind(':');
            HostPortFields fields{line.substr(0, last), line.substr(last + 1), std::nullopt};
            result.reading = read_host_port_login(fields, proxy);
            return result;
        }
        case BareAddress::None: break;
        }
        // host:port first when its first field holds no "@" and its second
        // is a port: an "@" further on belongs to the user name or password.
        const std::size_t first = line.find(':');
        const std::string_view second = line.substr(first + 1, line.find(':', first + 1) - (first + 1));
        const bool host_port_first =
            line.substr(0, first).find('@') == std::string_view::npos && korvane::read_whole_number(second);
        const std::size_t at = line.rfind('@');
        if (!host_port_first && at != std::string_view::npos) {
            PastedProxy at_form;
            switch (read_at_host(line.substr(at + 1), at_form)) {
            case AtHost::HostPort:
                proxy = at_form;
                split_user_password(line.substr(0, at), proxy.user, proxy.password);
                result.shape = ListFormat::UserPassAtHostPort;
                return result;
            case AtHost::Ipv6: result.reading = LineReading::BareIpv6; return result;
            case AtHost::NotHostPort: break;
            }
        }
    }
    result.reading = read_host_port_login(split_host_port(line), proxy);
    return result;
}

}  // namespace

std::optional<LineScheme> line_scheme(std::string_view line) {
    struct Scheme {
        std::string_view prefix;
        std::string_view protocol;
    };
    static constexpr std::array<Scheme, 4> kSchemes = {{
        {"http://", "http"},
        {"https://", "https"},
        {"socks5://", "socks5"},
        {"socks5h://", "socks5"},
    }};
    for (const Scheme& scheme : kSchemes) {
        if (starts_with_any_case(line, scheme.prefix)) return LineScheme{scheme.protocol, scheme.prefix.size()};
    }
    return std::nullopt;
}

LineResult read_proxy_line(std::string_view line, ListFormat format, TextStore& store, PastedProxy& proxy) {
    proxy = {};
    LineResult result;
    if (line.find(':') == std::string_view::npos) {
        result.reading = LineReading::NoColon;
        return result;
    }
    // Every scheme begins with h or s: most lines are passed over at once.
    const char first = line.front();
    if (first == 'h' || first == 'H' || first == 's' || first == 'S') {
        if (const auto scheme = line_scheme(line)) {
            result.reading = read_url(line, *scheme, store, proxy);
            result.shape = ListFormat::ProxyUrl;
            return result;
        }
    }

    switch (format) {
    case ListFormat::Auto: return read_auto(line, proxy);
    case ListFormat::UserPassAtHostPort: {
        result.shape = format;
        const std::size_t at = line.rfind('@');
        const HostPortFields fields = split_host_port(at == std::string_view::npos ? line : line.substr(at + 1));
        if (!read_port(fields, proxy)) {
            result.reading = LineReading::BadPort;
            return result;
        }
        proxy.address = fields.address;
        if (at != std::string_view::npos) split_user_password(line.substr(0, at), proxy.user, proxy.password);
        result.dropped_fields = holds_fields(fields.rest);
        return result;
    }
    case ListFormat::HostPort: {
        result.shape = format;
        const HostPortFields fields = split_host_port(line);
        if (!read_port(fields, proxy)) {
            result.reading = LineReading::BadPort;
            return result;
        }
        proxy.address = fields.address;
        result.dropped_fields = holds_fields(fields.rest);
        return result;
    }
    case ListFormat::HostPortUserPass:
    case ListFormat::ProxyUrl:
    case ListFormat::Csv: break;
    }
    result.reading = read_host_port_login(split_host_port(line), proxy);
    return result;
}

}  // namespace korvane_pc
