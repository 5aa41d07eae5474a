#include "url_text.h"

#include "common/text.h"

namespace korvane_pc {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool is_unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

void append_escaped(std::string& out, char c) {
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool is_escape_at(std::string_view text, std::size_t pos) {
    return text[pos] == '%' && pos + 2 < text.size() && hex_value(text[pos + 1]) >= 0 &&
           hex_value(text[pos + 2]) >= 0;
}

bool host_keeps_ascii(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return false;
    switch (c) {
    case '%':
    case '@':
    case '/':
    case '?':
    case '#':
    case '[':
    case ']': return false;
    default: return true;
    }
}

}  // namespace

void append_percent_encoded(std::string& out, std::string_view text) {
    for (const char c : text) {
        if (is_unreserved(c)) {
            out += c;
        } else {
            append_escaped(out, c);
        }
    }
}

void append_host_encoded(std::string& out, std::string_view host) {
    std::size_t pos = 0;
    while (pos < host.size()) {
        const char c = host[pos];
        if (static_cast<unsigned char>(c) < 0x80) {
            if (host_keeps_ascii(c)) {
                out += c;
            } else {
                append_escaped(out, c);
            }
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        const char32_t code_point = korvane::next_code_point(host, pos);
        const std::string_view bytes = host.substr(start, pos - start);
        // A byte that starts no valid character decodes as U+FFFD, one byte
        // long; U+FFFD itself takes three.
        const bool valid = code_point != 0xFFFD || bytes == "\xEF\xBF\xBD";
        if (valid && !korvane::is_white_space(code_point) && !(code_point >= 0x80 && code_point < 0xA0)) {
            out.append(bytes);
        } else {
            for (const char byte : bytes) append_escaped(out, byte);
        }
    }
}

bool has_percent_escape(std::string_view text) {
    for (std::size_t pos = text.find('%'); pos != std::string_view::npos; pos = text.find('%', pos + 1)) {
        if (is_escape_at(text, pos)) return true;
    }
    return false;
}

std::string percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        if (is_escape_at(text, pos)) {
            out += static_cast<char>(hex_value(text[pos + 1]) * 16 + hex_value(text[pos + 2]));
            pos += 3;
        } else {
            out += text[pos++];
        }
    }
    return out;
}

}  // namespace korvane_pc
