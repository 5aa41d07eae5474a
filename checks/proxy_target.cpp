#include "proxy_target.h"

#include <algorithm>
#include <string_view>
#include <variant>

#include "checks/cell_value.h"
#include "common/text.h"

namespace korvane_pc {

namespace {

// The scheme libcurl takes for a protocol cell; nothing when unsupported.
// An empty cell is an HTTP proxy, as the service's list reads it.
std::optional<std::string_view> scheme_of(std::string_view protocol) {
    const std::string name = korvane::ascii_lower(korvane::trim_view(protocol));
    if (name.empty() || name == "http") return "http";
    if (name == "https") return "https";
    if (name == "socks5" || name == "socks5h") return "socks5h";
    return std::nullopt;
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

bool is_v6_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// The host as it goes into the proxy's URL, bracketed when it is an IPv6
// literal; nothing when it is neither a host name nor an IP literal.
std::optional<std::string> url_host(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty() || host.size() > 253) return std::nullopt;
    if (host.find(':') != std::string_view::npos) {
        if (!std::all_of(host.begin(), host.end(), is_v6_char)) return std::nullopt;
        return "[" + std::string(host) + "]";
    }
    if (!std::all_of(host.begin(), host.end(), is_name_char)) return std::nullopt;
    return std::string(host);
}

}  // namespace

ProxyTarget proxy_target(const CheckJob& job) {
    ProxyTarget target;
    target.row_id = job.row_id;
    const auto scheme = scheme_of(job.protocol);
    if (!scheme) {
        target.error = "protocol not supported (http, https or socks5)";
        return target;
    }
    const CellValue port = read_cell(job.port);
    const auto* number = std::get_if<std::int64_t>(&port);
    if (number == nullptr) {
        target.error = "port không hợp lệ";
        return target;
    }
    if (*number < 1 || *number > 65535) {
        target.error = "port must be 1-65535";
        return target;
    }
    const auto host = url_host(cell_text(read_cell(job.address)));
    if (!host) {
        target.error = "the proxy address is neither a host name nor an IP address";
        return target;
    }
    target.proxy_url = std::string(*scheme) + "://" + *host + ":" + std::to_string(*number);
    target.http_proxy = *scheme != "socks5h";
    target.tls_proxy = *scheme == "https";
    target.user = std::string(job.user);
    target.password = std::string(job.password);
    return target;
}

}  // namespace korvane_pc
