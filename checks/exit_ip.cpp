/*
 * Returns the given text, blanks at both ends removed, when all of it is one IPv4 or IPv6 address,
 * and an empty string for anything else.
 */
#include "exit_ip.h"

namespace korvane_pc {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Four decimal numbers of 0 to 255 without leading zeros, joined by dots.
bool is_ipv4(std::string_view text) {
    for (int part = 0; part < 4; ++part) {
        std::size_t digits = 0;
        int value = 0;
        // Three digits at most, so value stays below 1000; a fourth digit is left over and fails
        // as a missing dot or as trailing text.
        while (digits < text.size() && is_digit(text[digits]) && digits < 3) {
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

// Eight groups of one to four hex digits joined by colons, one run of them
// shortened to "::" at most, the last two groups possibly written as IPv4.
bool is_ipv6(std::string_view text) {
    if (text.size() < 2 || text.size() > 45) return false;
    int groups = 0;
    bool shortened = false;
    std::size_t i = 0;
    if (text.starts_with("::")) {
        shortened = true;
        i = 2;
    } else if (text[0] == ':') {
        return false;
    }
    while (i < text.size()) {
        std::size_t end = i;
        while (end < text.size() && is_hex_digit(text[end])) ++end;
        // The digits just read begin an IPv4 tail, so it is parsed again from i and has to reach
        // the end. It stands for two groups: "::ffff:" before such a tail makes 3.
        if (end < text.size() && text[end] == '.') {
            if (!is_ipv4(text.substr(i))) return false;
            groups += 2;
            break;
        }
        // No digits here means a stray character or a third colon, as in ":::".
        if (end == i || end - i > 4) return false;
        ++groups;
        i = end;
        if (i == text.size()) break;
        if (text[i] != ':') return false;
        ++i;
        if (i < text.size() && text[i] == ':') {
            if (shortened) return false;
            shortened = true;
            ++i;
        } else if (i == text.size()) {
            return false;
        }
    }
    // A "::" has to stand for at least one group, so 7 written groups are the most beside it; "::"
    // alone has 0 and passes.
    return shortened ? groups < 8 : groups == 8;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string exit_ip_of(std::string_view body) {
    while (!body.empty() && is_blank(body.front())) body.remove_prefix(1);
    while (!body.empty() && is_blank(body.back())) body.remove_suffix(1);
    return is_ipv4(body) || is_ipv6(body) ? std::string(body) : std::string();
}

}  // namespace korvane_pc
