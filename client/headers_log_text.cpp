/*
 * Writes headers and single texts for the log in a quoted, escaped form. headers_log_text sends
 * each name and value through quoted_for_log, which walks the text by code point and asks
 * is_printable whether append_escape is needed. It shortens no value itself, so a secret one must
 * go through hidden_token before it is put in the map.
 */
#include "headers_log_text.h"

#include <cstdio>

#include "common/text.h"

namespace korvane_client {

namespace {

// Python's repr() escapes what it does not count as printable: control
// characters, separators other than the blank, and a few format characters.
bool is_printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) return false;
    if (c == 0x1680 || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F)) return false;
    if ((c >= 0x205F && c <= 0x2064) || c == 0x3000 || c == 0xFEFF) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return true;
}

void append_escape(std::string& out, char32_t c) {
    char buffer[16];
    if (c <= 0xFF) {
        std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(c));
    } else if (c <= 0xFFFF) {
        std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
    } else {
        std::snprintf(buffer, sizeof buffer, "\\U%08x", static_cast<unsigned>(c));
    }
    out += buffer;
}

}  // namespace

std::string quoted_for_log(std::string_view text) {
    const bool has_single = text.find('\'') != std::string_view::npos;
    const bool has_double = text.find('"') != std::string_view::npos;
    // Double quotes are used only when they save escaping: it's becomes "it's", while a text
    // holding both kinds gets single quotes and a backslash before each inner single one.
    const char quote = has_single && !has_double ? '"' : '\'';
    std::string out(1, quote);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = korvane::next_code_point(text, pos);
        // A genuine U+FFFD takes three bytes in UTF-8, so a step of one byte means the decoder
        // replaced a bad byte.
        if (c == 0xFFFD && pos - start == 1) {
            // A byte that is not UTF-8: shown as the byte.
            append_escape(out, static_cast<unsigned char>(text[start]));
        } else if (c == static_cast<char32_t>(quote) || c == U'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == U'\n') {
            out += "\\n";
        } else if (c == U'\r') {
            out += "\\r";
        } else if (c == U'\t') {
            out += "\\t";
        } else if (!is_printable(c)) {
            append_escape(out, c);
        } else {
            out.append(text.substr(start, pos - start));
        }
    }
    out += quote;
    return out;
}

// Keeps the map's order and repeats duplicate names; an empty map gives {}.
std::string headers_log_text(const HeaderMap& headers) {
    std::string out = "{";
    bool first = true;
    for (const auto& [name, value] : headers) {
        if (!first) out += ", ";
        first = false;
        out += quoted_for_log(name);
        out += ": ";
        out += quoted_for_log(value);
    }
    out += '}';
    return out;
}

std::string hidden_token(std::string_view token) {
    constexpr std::size_t kShown = 6;
    // Counts characters, not bytes, so the cut below cannot split a multi-byte character and the
    // loop cannot run past the end.
    if (korvane::character_count(token) <= kShown) return "...(hidden)";
    std::size_t pos = 0;
    for (std::size_t count = 0; count < kShown; ++count) korvane::next_code_point(token, pos);
    return std::string(token.substr(0, pos)) + "...(hidden)";
}

}  // namespace korvane_client
