/*
 * Writes a proxy as one line of a list, in the format asked for. append_line() does the work for
 * both append_list_line() overloads: it normalises the port, writes the plain line and has
 * reads_back() parse it again, and a line that doesn't return the same proxy is cut off and
 * replaced by a URL. The other list functions call through to it; output is appended with no line
 * end.
 */
#include "list_formats/copy_text.h"

#include <array>
#include <charconv>
#include <optional>

#include "common/text.h"
#include "proxy_line.h"
#include "url_text.h"

namespace korvane_pc {

namespace {

ProxyText view_of(const CopiedProxy& proxy) {
    return {proxy.host, proxy.port, proxy.protocol, proxy.user, proxy.password};
}

bool has_credentials(const ProxyText& proxy) { return !proxy.user.empty() || !proxy.password.empty(); }

bool is_bracketed(std::string_view host) {
    // The first "]" must also be the last character: "[::1]" passes, "[a]b]" doesn't.
    return host.size() >= 2 && host.front() == '[' && host.find(']') == host.size() - 1;
}

void append_host_port(std::string& out, const ProxyText& proxy) {
    // An address with colons needs brackets to keep its port apart: "::1" with port 80 becomes
    // "[::1]:80".
    const bool brackets = !is_bracketed(proxy.host) && proxy.host.find(':') != std::string_view::npos;
    if (brackets) out += '[';
    out.append(proxy.host);
    if (brackets) out += ']';
    out += ':';
    out.append(proxy.port);
}

void append_plain_line(std::string& out, const ProxyText& proxy, ListFormat format) {
    // A user "u" without a password gives "u@h:80" in the UserPassAtHostPort form but "h:80:u:" in
    // the HostPortUserPass form, where the last colon stays.
    const bool credentials = format != ListFormat::HostPort && has_credentials(proxy);
    if (credentials && format == ListFormat::UserPassAtHostPort) {
        out.append(proxy.user);
        if (!proxy.password.empty()) {
            out += ':';
            out.append(proxy.password);
        }
        out += '@';
    }
    append_host_port(out, proxy);
    if (credentials && format != ListFormat::UserPassAtHostPort) {
        out += ':';
        out.append(proxy.user);
        out += ':';
        out.append(proxy.password);
    }
}

void append_url(std::string& out, const ProxyText& proxy, bool with_credentials) {
    out.append(proxy.protocol.empty() ? std::string_view("http") : proxy.protocol);
    out += "://";
    if (with_credentials && has_credentials(proxy)) {
        append_percent_encoded(out, proxy.user);
        if (!proxy.password.empty()) {
            out += ':';
            append_percent_encoded(out, proxy.password);
        }
        out += '@';
    }
    const std::string_view address = bare_address(proxy.host);
    // A changed size means bare_address() took brackets off; they go back around the encoded
    // address.
    const bool brackets = address.size() != proxy.host.size() || address.find(':') != std::string_view::npos;
    if (brackets) out += '[';
    append_host_encoded(out, address);
    if (brackets) out += ']';
    out += ':';
    out.append(proxy.port);
}

// Whether the List tab reads the line, in the format, back to the proxy.
bool reads_back(std::string_view line, const ProxyText& proxy, std::int64_t port, ListFormat format) {
    // An empty line, outer white space, a line break or a NUL fails at once, whatever the parser
    // would make of it.
    if (line.empty() || korvane::trim_view(line).size() != line.size() || korvane::holds_line_break(line) ||
        line.find('\0') != std::string_view::npos) {
        return false;
    }
    TextStore store;
    PastedProxy read;
    if (read_proxy_line(line, format, store, read).reading != LineReading::Proxy) return false;
    // A plain line must not seem to name a protocol, and the address is compared in its bare form,
    // since append_host_port() may have added brackets.
    if (!read.protocol.empty() || read.port != port || read.address != bare_address(proxy.host)) return false;
    return format == ListFormat::HostPort || (read.user == proxy.user && read.password == proxy.password);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// The protocols a URL line reads back with (socks5h reads as socks5).
bool url_carries(std::string_view protocol) {
    return equal_ignoring_case(protocol, "http") || equal_ignoring_case(protocol, "https") ||
           equal_ignoring_case(protocol, "socks5");
}

void append_line(std::string& out, const ProxyText& proxy, ListFormat format,
                 std::optional<std::string_view> plain_protocol) {
    // The port in its text form: 080 as 80, and no blanks around it.
    const auto port = korvane::read_whole_number(proxy.port);
    // Room for the longest 64-bit value, 20 characters with its sign, so to_chars can't run out.
    std::array<char, 24> digits{};
    ProxyText text = proxy;
    if (port) {
        const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), *port);
        text.port = std::string_view(digits.data(), static_cast<std::size_t>(written.ptr - digits.data()));
    }
    if (format == ListFormat::ProxyUrl) {
        append_url(out, text, true);
        return;
    }
    // Neither is a plain line layout of its own here, so both are written as host, port, user and
    // password.
    if (format == ListFormat::Auto || format == ListFormat::Csv) format = ListFormat::HostPortUserPass;
    if (port && plain_protocol && loses_protocol(proxy.protocol, *plain_protocol) && url_carries(proxy.protocol)) {
        append_url(out, text, format != ListFormat::HostPort);
        return;
    }
    // out may already hold earlier lines; start marks where this one begins, so the check and the
    // cut touch nothing before it.
    const std::size_t start = out.size();
    append_plain_line(out, text, format);
    // A port that is no number reads back in no form: the plain line stays.
    if (!port || reads_back(std::string_view(out).substr(start), text, *port, format)) return;
    out.resize(start);
    // With the tab's protocol known, a protocol that no URL line reads back
    // with goes as the tab's: it is lost either way, the proxy is not.
    if (plain_protocol && !url_carries(proxy.protocol)) text.protocol = *plain_protocol;
    append_url(out, text, format != ListFormat::HostPort);
}

}  // namespace

bool loses_protocol(std::string_view protocol, std::string_view plain_protocol) {
    // An empty protocol has nothing to lose, and case doesn't count: "SOCKS5" against "socks5" is
    // kept.
    return !protocol.empty() && !equal_ignoring_case(protocol, plain_protocol);
}

bool has_credentials(const CopiedProxy& proxy) { return has_credentials(view_of(proxy)); }

void append_list_line(std::string& out, const ProxyText& proxy, ListFormat format) {
    append_line(out, proxy, format, std::nullopt);
}

void append_list_line(std::string& out, const ProxyText& proxy, ListFormat format,
                      std::string_view plain_protocol) {
    // An empty plain_protocol still counts as known, unlike the nullopt of the overload above.
    append_line(out, proxy, format, plain_protocol);
}

std::string list_line(const CopiedProxy& proxy, ListFormat format) {
    std::string line;
    append_list_line(line, view_of(proxy), format);
    return line;
}

std::string host_port_text(const CopiedProxy& proxy) { return list_line(proxy, ListFormat::HostPort); }

std::string user_pass_text(const CopiedProxy& proxy) { return proxy.user + ":" + proxy.password; }

std::string proxy_url(const CopiedProxy& proxy) { return list_line(proxy, ListFormat::ProxyUrl); }

std::string list_line(const CopiedProxy& proxy) { return list_line(proxy, ListFormat::HostPortUserPass); }

std::string percent_encoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_percent_encoded(out, text);
    return out;
}

std::string_view bare_address(std::string_view host) {
    // The result views host's own characters, so it must not outlive them.
    return is_bracketed(host) ? host.substr(1, host.size() - 2) : host;
}

}  // namespace korvane_pc
