/*
 * Builds the ProxyServer text from a host and a port, letting through only hosts that cannot
 * change the structure of that text. The host is tried as a name first and then as an IPv6
 * address; if both fail, or the port is out of range, an exception leaves before any text is
 * returned. The IPv4 parser serves only the tail of an IPv6 address, since a plain IPv4 address
 * already passes as a name.
 */
#include "proxy_server_value.h"

#include <algorithm>

#include "common/text.h"
#include "system_proxy/platform.h"

namespace korvane {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_ipv4(std::string_view text) {
    int parts = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(text.find('.', start), text.size());
        const std::string_view part = text.substr(start, end - start);
        // At most three digits keep the value below at 999 or less, so it cannot overflow. The
        // empty test refuses "1..2.3" and a dot at either end.
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), is_ascii_digit))
            return false;
        int value = 0;
        for (const char c : part) value = value * 10 + (c - '0');
        if (value > 255) return false;
        ++parts;
        if (end == text.size()) break;
        start = end + 1;
    }
    return parts == 4;
}

// Groups of one to four hexadecimal digits, at most one "::" standing for
// the groups left out, and optionally a dotted IPv4 address as the last two.
bool is_ipv6(std::string_view text) {
    std::size_t groups = 0;
    bool compressed = false;
    std::size_t pos = 0;
    if (text.starts_with("::")) {
        compressed = true;
        pos = 2;
        // "::" alone is a complete address; the loop would refuse it for its empty part.
        if (pos == text.size()) return true;
    }
    for (;;) {
        const std::size_t end = text.find(':', pos);
        const std::string_view part = text.substr(pos, end == std::string_view::npos ? end : end - pos);
        if (end == std::string_view::npos && part.find('.') != std::string_view::npos) {
            if (!is_ipv4(part)) return false;
            groups += 2;
            break;
        }
        if (part.empty() || part.size() > 4 || !std::all_of(part.begin(), part.end(), is_hex_digit)) return false;
        ++groups;
        if (end == std::string_view::npos) break;
        pos = end + 1;
        if (pos == text.size()) return false;  // one ":" at the end
        if (text[pos] == ':') {
            if (compressed) return false;
            compressed = true;
            // "1::" ends here with one group; another round would find an empty part and refuse
            // it.
            if (++pos == text.size()) break;
        }
    }
    // "::" has to replace at least one group, so at most seven may be written beside it; without
    // it exactly eight are needed.
    return compressed ? groups < 8 : groups == 8;
}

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
        // Brackets come off here and go back on below, so "::1" and "[::1]" both give
        // "http=[::1]:8080;https=[::1]:8080" for port 8080.
        if (ipv6.starts_with('[') && ipv6.ends_with(']') && ipv6.size() >= 2) {
            ipv6 = ipv6.substr(1, ipv6.size() - 2);
        }
        if (!is_ipv6(ipv6)) {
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
