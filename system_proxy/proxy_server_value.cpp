#include "proxy_server_value.h"

#include "common/ip_address.h"
#include "common/text.h"
#include "system_proxy/platform.h"

namespace korvane {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// ASCII letters, digits, ".", "-" and "_"; other letters of an
// internationalised name pass too, but never white space or a control
// character: what WinINet reads as separators (";", "=", ":", blanks, "/")
// is all ASCII.
bool is_host_name(std::string_view text) {
    if (text.empty() || !is_valid_utf8(text)) return false;
    for (std::size_t pos = 0; pos < text.size();) {
        const char c = text[pos];
        if (static_cast<unsigned char>(c) < 0x80) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (!letter && !is_ascii_digit(c) && c != '.' && c != '-' && c != '_') return false;
            ++pos;
            continue;
        }
        const char32_t code_point = next_code_point(text, pos);
        // ASCII was dealt with above, so this bound catches the control characters U+0080 to
        // U+009F.
        if (is_white_space(code_point) || code_point <= 0x9F) return false;
    }
    return true;
}

}  // namespace

std::string proxy_server_value(std::string_view host, std::int64_t port) {
    std::string address;
    if (is_host_name(host)) {
        address = host;
    } else {
        std::string_view ipv6 = host;
        if (ipv6.starts_with('[') && ipv6.ends_with(']') && ipv6.size() >= 2) {
            ipv6 = ipv6.substr(1, ipv6.size() - 2);
        }
        if (!is_ipv6_address(ipv6)) {
            throw SystemProxyError("Host \"" + std::string(host) +
                                   "\" không hợp lệ: chỉ nhận tên máy hoặc địa chỉ IP.");
        }
        address = "[" + std::string(ipv6) + "]";
    }
    if (port < 1 || port > 65535) {
        throw SystemProxyError("Port " + std::to_string(port) + " không hợp lệ: chỉ nhận 1-65535.");
    }
    address += ':';
    address += std::to_string(port);
    return "http=" + address + ";https=" + address;
}

}  // namespace korvane
