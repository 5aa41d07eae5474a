#include "client/password_masking.h"

#include "common/text.h"

namespace korvane_client {

namespace {

std::size_t skip_white_space(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!korvane::is_white_space(korvane::next_code_point(text, next))) break;
        pos = next;
    }
    return pos;
}

// At text[quote] a '"': when a masked member's name starts there, gives the
// position just after the opening quote of its string value.
std::size_t masked_value_start(std::string_view text, std::size_t quote) {
    for (const std::string_view name : {std::string_view("password\""), std::string_view("pass\"")}) {
        if (text.substr(quote + 1, name.size()) != name) continue;
        std::size_t pos = skip_white_space(text, quote + 1 + name.size());
        if (pos >= text.size() || text[pos] != ':') return std::string_view::npos;
        pos = skip_white_space(text, pos + 1);
        if (pos >= text.size() || text[pos] != '"') return std::string_view::npos;
        return pos + 1;
    }
    return std::string_view::npos;
}

// The closing quote of a JSON string whose characters start at pos, or the
// end of the text. A backslash escapes the character after it. ('"' and '\\'
// never occur inside a multi-byte UTF-8 sequence, so bytes will do.)
std::size_t string_end(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        if (text[pos] == '\\') {
            pos += 2;
        } else if (text[pos] == '"') {
            return pos;
        } else {
            ++pos;
        }
    }
    return text.size();
}

}  // namespace

std::string mask_passwords(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t quote = text.find('"', pos);
        if (quote == std::string_view::npos) break;
        const std::size_t value = masked_value_start(text, quote);
        if (value == std::string_view::npos) {
            out.append(text.substr(pos, quote + 1 - pos));
            pos = quote + 1;
            continue;
        }
        out.append(text.substr(pos, value - pos));
        out += "****";
        const std::size_t end = string_end(text, value);
        if (end < text.size()) out += '"';
        pos = end < text.size() ? end + 1 : end;
    }
    if (pos < text.size()) out.append(text.substr(pos));
    return out;
}

}  // namespace korvane_client
