#include "proxy_target.h"

#include <algorithm>
#include <string_view>
#include <variant>

#include "checks/cell_value.h"
#include "common/text.h"

namespace korvane_pc {

namespace {

// The protocol of a protocol cell; nothing when unsupported. An empty cell
// is an HTTP proxy, as the service's list reads it.
std::optional<ProxyProtocol> protocol_of(std::string_view protocol) {
    const std::string name = korvane::ascii_lower(korvane::trim_view(protocol));
    if (name.empty() || name == "http") return ProxyProtocol::Http;
    if (name == "https") return ProxyProtocol::Https;
    if (name == "socks5" || name == "socks5h") return ProxyProtocol::Socks5;
    return std::nullopt;
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

bool is_v6_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// The host without brackets; nothing when it is neither a host name nor an
// IP literal.
std::optional<std::string> plain_host(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty() || host.size() > 253) return std::nullopt;
    const bool v6 = host.find(':') != std::string_view::npos;
    if (!std::all_of(host.begin(), host.end(), v6 ? is_v6_char : is_name_char)) return std::nullopt;
    return std::string(host);
}

}  // namespace

std::string ProxyTarget::proxy_url(ProxyWay way) const {
    const char* scheme = way == ProxyWay::HttpsTls ? "https" : way == ProxyWay::Socks5 ? "socks5h" : "http";
    return std::string(scheme) + "://" + url_host + ":" + std::to_string(port);
}

ProxyTarget proxy_target(const CheckJob& job) {
    ProxyTarget target;
    target.row_id = job.row_id;
    target.kind = job.kind;
    if (job.kind != CheckKind::DetectProtocol) {
        const auto protocol = protocol_of(job.protocol);
        if (!protocol) {
            target.error = "protocol không hỗ trợ (chỉ http, https, socks5)";
            return target;
        }
        target.protocol = *protocol;
    }
    const CellValue port = read_cell(job.port);
    const auto* number = std::get_if<std::int64_t>(&port);
    if (number == nullptr) {
        target.error = "port không hợp lệ";
        return target;
    }
    if (*number < 1 || *number > 65535) {
        target.error = "port phải từ 1 đến 65535";
        return target;
    }
    const auto host = plain_host(cell_text(read_cell(job.address)));
    if (!host) {
        target.error = "địa chỉ proxy không phải tên máy hay địa chỉ IP";
        return target;
    }
    target.host = *host;
    target.url_host = host->find(':') != std::string::npos ? "[" + *host + "]" : *host;
    target.port = static_cast<int>(*number);
    target.user = std::string(job.user);
    target.password = std::string(job.password);
    return target;
}

}  // namespace korvane_pc
