#include "relay/upstream.h"

#include <algorithm>

#include "common/text.h"
#include "relay/destination.h"

namespace korvane {

namespace {

bool has_control_bytes(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

}  // namespace

std::string_view upstream_kind_name(UpstreamKind kind) {
    switch (kind) {
    case UpstreamKind::Http: return "http";
    case UpstreamKind::HttpsConnect: return "https";
    case UpstreamKind::HttpsTls: return "https (TLS)";
    case UpstreamKind::Socks5: return "socks5";
    }
    return "?";
}

Upstream upstream_for_row(std::string_view protocol, std::string_view host, std::int64_t port,
                          std::string_view user, std::string_view password, HttpsWay https_way) {
    const std::string name = ascii_lower(protocol);
    Upstream upstream;
    if (name == "http") {
        upstream.kind = UpstreamKind::Http;
    } else if (name == "https") {
        upstream.kind = https_way == HttpsWay::Tls ? UpstreamKind::HttpsTls : UpstreamKind::HttpsConnect;
    } else if (name == "socks5" || name == "socks5h") {
        upstream.kind = UpstreamKind::Socks5;
    } else {
        throw RelayError("Relay không hỗ trợ giao thức \"" + std::string(protocol) +
                         "\" (chỉ http, https, socks5).");
    }
    if (port < 1 || port > 65535) throw RelayError("Port proxy không hợp lệ: " + std::to_string(port));
    upstream.host = std::string(host);
    upstream.port = static_cast<std::uint16_t>(port);
    upstream.user = std::string(user);
    upstream.password = std::string(password);
    check_upstream(upstream);
    return upstream;
}

void check_upstream(const Upstream& upstream) {
    if (upstream.port == 0) throw RelayError("Port proxy không hợp lệ: 0");
    if (!destination_from_host(upstream.host, upstream.port)) {
        throw RelayError("Địa chỉ proxy không hợp lệ: " + upstream.host);
    }
    // A line break in a login would end the header it goes into.
    if (has_control_bytes(upstream.user) || has_control_bytes(upstream.password)) {
        throw RelayError("User hoặc mật khẩu proxy chứa ký tự điều khiển.");
    }
    if (upstream.kind == UpstreamKind::Socks5 && (upstream.user.size() > 255 || upstream.password.size() > 255)) {
        throw RelayError("User hoặc mật khẩu quá dài cho SOCKS5 (tối đa 255 byte).");
    }
    if (upstream.kind == UpstreamKind::Socks5 && upstream.has_login() && upstream.user.empty()) {
        throw RelayError("SOCKS5 cần user khi có mật khẩu.");
    }
}

}  // namespace korvane
