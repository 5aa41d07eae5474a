#include "proxy_line.h"

#include <array>
#include <string>
#include <utility>

#include "common/text.h"
#include "url_text.h"

namespace korvane_pc {

namespace {

struct HostPortFields {
    std::string_view address;
    std::optional<std::string_view> port;  // the port field, when there is one
    std::optional<std::string_view> rest;  // what follows the port field's ":", when there is one
};

HostPortFields split_host_port(std::string_view text) {
    HostPortFields fields;
    std::optional<std::string_view> after;
    const std::size_t close = text.starts_with('[') ? text.find(']') : std::string_view::npos;
    if (close != std::string_view::npos && (close + 1 == text.size() || text[close + 1] == ':')) {
        fields.address = text.substr(1, close - 1);
        if (close + 1 < text.size()) after = text.substr(close + 2);
    } else {
        const std::size_t colon = text.find(':');
        fields.address = text.substr(0, colon);
        if (colon != std::string_view::npos) after = text.substr(colon + 1);
    }
    if (!after) return fields;
    const std::size_t colon = after->find(':');
    fields.port = after->substr(0, colon);
    if (colon != std::string_view::npos) fields.rest = after->substr(colon + 1);
    return fields;
}

// "user:password" at its first ":".
void split_user_password(std::string_view text, std::string_view& user, std::string_view& password) {
    const std::size_t colon = text.find(':');
    user = text.substr(0, colon);
    password = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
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

LineReading read_port(const HostPortFields& fields, PastedProxy& proxy) {
    if (!fields.port) return LineReading::BadPort;
    const auto port = korvane::read_whole_number(*fields.port);
    if (!port) return LineReading::BadPort;
    proxy.port = *port;
    return LineReading::Proxy;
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
    if (read_port(fields, proxy) != LineReading::Proxy) return LineReading::BadPort;
    proxy.address = decoded(fields.address, store);
    proxy.protocol = scheme.protocol;
    if (at != std::string_view::npos) {
        split_user_password(user_info, proxy.user, proxy.password);
        proxy.user = decoded(proxy.user, store);
        proxy.password = decoded(proxy.password, store);
    }
    return LineReading::Proxy;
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

LineReading read_proxy_line(std::string_view line, ListFormat format, TextStore& store, PastedProxy& proxy) {
    proxy = {};
    if (line.find(':') == std::string_view::npos) return LineReading::NoColon;
    // Every scheme begins with h or s: most lines are passed over at once.
    const char first = line.front();
    if (first == 'h' || first == 'H' || first == 's' || first == 'S') {
        if (const auto scheme = line_scheme(line)) return read_url(line, *scheme, store, proxy);
    }

    if (format == ListFormat::UserPassAtHostPort) {
        const std::size_t at = line.rfind('@');
        if (at != std::string_view::npos) {
            const HostPortFields fields = split_host_port(line.substr(at + 1));
            if (read_port(fields, proxy) != LineReading::Proxy) return LineReading::BadPort;
            proxy.address = fields.address;
            split_user_password(line.substr(0, at), proxy.user, proxy.password);
            return LineReading::Proxy;
        }
    }
    const HostPortFields fields = split_host_port(line);
    if (read_port(fields, proxy) != LineReading::Proxy) return LineReading::BadPort;
    proxy.address = fields.address;
    if (format != ListFormat::HostPort && format != ListFormat::UserPassAtHostPort && fields.rest) {
        split_user_password(*fields.rest, proxy.user, proxy.password);
    }
    return LineReading::Proxy;
}

}  // namespace korvane_pc
