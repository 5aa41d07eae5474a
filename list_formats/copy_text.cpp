#include "list_formats/copy_text.h"

namespace korvane_pc {

namespace {

bool is_unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

bool has_credentials(const CopiedProxy& proxy) { return !proxy.user.empty() || !proxy.password.empty(); }

std::string host_port_text(const CopiedProxy& proxy) { return proxy.host + ":" + proxy.port; }

std::string user_pass_text(const CopiedProxy& proxy) { return proxy.user + ":" + proxy.password; }

std::string proxy_url(const CopiedProxy& proxy) {
    std::string url = proxy.protocol.empty() ? std::string("http") : proxy.protocol;
    url += "://";
    if (has_credentials(proxy)) {
        url += percent_encoded(proxy.user);
        if (!proxy.password.empty()) url += ":" + percent_encoded(proxy.password);
        url += '@';
    }
    const bool ipv6 = proxy.host.find(':') != std::string::npos && !proxy.host.starts_with('[');
    url += ipv6 ? "[" + proxy.host + "]" : proxy.host;
    url += ":" + proxy.port;
    return url;
}

std::string list_line(const CopiedProxy& proxy) {
    std::string line = host_port_text(proxy);
    if (has_credentials(proxy)) line += ":" + user_pass_text(proxy);
    return line;
}

std::string percent_encoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (is_unreserved(c)) {
            out += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

}  // namespace korvane_pc
