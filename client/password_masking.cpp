#include "client/password_masking.h"

#include <algorithm>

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

// Cuts a text to its first max_characters characters.
void keep_characters(std::string& text, std::size_t max_characters) {
    std::size_t pos = 0;
    for (std::size_t count = 0; count < max_characters && pos < text.size(); ++count) {
        korvane::next_code_point(text, pos);
    }
    text.resize(pos);
}

}  // namespace

std::string mask_passwords(std::string_view text, std::size_t max_characters) {
    // No character takes more than four bytes, so once the result holds
    // this many bytes it holds every character asked for; what lies beyond
    // is never built. Each step below appends the same bytes as masking the
    // whole text would, so what is built is a prefix of that whole result.
    const std::size_t max_bytes =
        max_characters >= std::string_view::npos / 4 ? std::string_view::npos : 4 * max_characters;
    std::string out;
    out.reserve(std::min(text.size(), max_bytes));
    const auto append = [&](std::string_view piece) { out.append(piece.substr(0, max_bytes - out.size())); };

    std::size_t pos = 0;
    while (pos < text.size() && out.size() < max_bytes) {
        // A quote beyond the bytes still wanted changes nothing of them.
        const std::string_view ahead = text.substr(pos, max_bytes - out.size());
        const std::size_t found = ahead.find('"');
        if (found == std::string_view::npos) {
            append(ahead);
            break;
        }
        const std::size_t quote = pos + found;
        const std::size_t value = masked_value_start(text, quote);
        if (value == std::string_view::npos) {
            append(text.substr(pos, quote + 1 - pos));
            pos = quote + 1;
            continue;
        }
        append(text.substr(pos, value - pos));
        append("****");
        if (out.size() >= max_bytes) break;
        const std::size_t end = string_end(text, value);
        if (end < text.size()) append("\"");
        pos = end < text.size() ? end + 1 : end;
    }
    if (max_characters != std::string_view::npos) keep_characters(out, max_characters);
    return out;
}

}  // namespace korvane_client
