#include "ipv6_text.h"

#include <cstddef>

namespace korvane_pc {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_dotted_quad(std::string_view text) {
    int parts = 0;
    std::size_t pos = 0;
    while (true) {
        int value = 0;
        std::size_t digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
            value = value * 10 + (text[pos] - '0');
            ++pos;
            ++digits;
        }
        // A leading zero reads as octal to some programs: none is taken.
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[pos - digits] == '0')) return false;
        ++parts;
        if (pos == text.size()) return parts == 4;
        if (text[pos] != '.' || parts == 4) return false;
        ++pos;
    }
}

}  // namespace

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
        std::size_t end = text.find(':', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view group = text.substr(pos, end - pos);
        if (group.find('.') != std::string_view::npos) {
            // A dotted IPv4 address ends the text and stands for two groups.
            if (end != text.size() || !is_dotted_quad(group)) return false;
            groups += 2;
            break;
        }
        if (group.empty() || group.size() > 4) return false;
        for (const char c : group) {
            if (!is_hex(c)) return false;
        }
        ++groups;
        if (groups > 8) return false;
        if (end == text.size()) break;
        if (end + 1 == text.size()) return false;  // a lone ":" at the end
        if (text[end + 1] == ':') {
            if (compressed) return false;
            compressed = true;
            pos = end + 2;
            if (pos == text.size()) break;
        } else {
            pos = end + 1;
        }
    }
    return compressed ? groups <= 7 : groups == 8;
}

}  // namespace korvane_pc
