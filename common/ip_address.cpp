#include "common/ip_address.h"

#include <cstddef>

namespace korvane {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool is_ipv4_address(std::string_view text) {
    for (int part = 0; part < 4; ++part) {
        std::size_t digits = 0;
        int value = 0;
        while (digits < text.size() && digits < 3 && is_digit(text[digits])) {
            value = value * 10 + (text[digits] - '0');
            ++digits;
        }
        if (digits == 0 || value > 255 || (digits > 1 && text[0] == '0')) return false;
        text.remove_prefix(digits);
        if (part < 3) {
            if (text.empty() || text[0] != '.') return false;
            text.remove_prefix(1);
        }
    }
    return text.empty();
}

bool is_ipv6_address(std::string_view text) {
    if (text.size() < 2) return false;
    int groups = 0;
    bool compressed = false;
    std::size_t pos = 0;
    if (text.starts_with("::")) {
        compressed = true;
        pos = 2;
        if (pos == text.size()) return true;
    } else if (text.front() == ':') {
        return false;
    }
    while (true) {
        std::size_t end = pos;
        while (end < text.size() && is_hex_digit(text[end])) ++end;
        if (end < text.size() && text[end] == '.') {
            // A dotted IPv4 address ends the text and stands for two groups.
            if (!is_ipv4_address(text.substr(pos))) return false;
            groups += 2;
            break;
        }
        if (end == pos || end - pos > 4) return false;
        ++groups;
        if (groups > 8) return false;
        if (end == text.size()) break;
        if (text[end] != ':' || end + 1 == text.size())
            return false;  // another character, or a lone ":" at the end
        pos = end + 1;
        if (text[pos] == ':') {
            if (compressed) return false;
            compressed = true;
            if (++pos == text.size()) break;
        }
    }
    return compressed ? groups <= 7 : groups == 8;
}

}  // namespace korvane
