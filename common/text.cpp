#include "common/text.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace korvane {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// U+001C to U+001E break lines but are not white space to is_white_space, so trim_view keeps them
// at the ends of a text.
bool is_line_break(char32_t c) {
    switch (c) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
    }
}

bool is_white_space(char32_t c) {
    if (c >= 0x09 && c <= 0x0D) return true;
    if (c >= 0x2000 && c <= 0x200A) return true;
    switch (c) {
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return false;
    }
}

// The caller must ensure pos < text.size(), as the lead byte is read unchecked. On any failure pos
// moves by exactly one byte, so a valid character after a broken sequence is still read: C3 41
// gives U+FFFD, then 'A'.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // C0 and C1 could only start overlong forms, and leads above F4 only values past U+10FFFF, so
    // they fall through to the replacement.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++pos;
        return kReplacement;
    }
    if (pos + length > text.size()) {
        ++pos;
        return kReplacement;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return kReplacement;
        }
        // Each continuation byte adds six bits: E2 82 AC starts at 2, becomes 0x82, then 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms such as E0 80 80, which decodes to 0. Surrogates are
    // refused too, so callers never receive half a UTF-16 pair.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += length;
    return value;
}

// Expects a code point up to U+10FFFF that is no surrogate; callers here get theirs from
// next_code_point or replace lone surrogates first.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Runs of ASCII, most of a JSON answer, eight bytes at a time.
        std::uint64_t eight = 0;
        if (pos + 8 <= text.size() &&
            (std::memcpy(&eight, text.data() + pos, 8), eight & 0x8080808080808080u) == 0) {
            pos += 8;
            continue;
        }
        const std::size_t start = pos;
        const char32_t c = next_code_point(text, pos);
        // A real U+FFFD takes three bytes; a replaced invalid byte takes one.
        if (c == kReplacement && pos - start != 3) return false;
    }
    return true;
}

std::string to_valid_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    // Only a first guess: an invalid byte grows to the three bytes of U+FFFD.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) append_utf8(out, next_code_point(text, pos));
    return out;
}

std::string trim(std::string_view text) { return std::string(trim_view(text)); }

std::string_view trim_view(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    // Skip leading white space.
    while (begin < end) {
        std::size_t next = begin;
        if (!is_white_space(next_code_point(text, next))) break;
        begin = next;
    }
    // Trailing white space: walk back to the start of the last character.
    while (end > begin) {
        std::size_t start = end - 1;
        // Steps back over at most three continuation bytes. For 'a' C2 A0, end is 3 and start goes
        // from 2 to 1; the decoded U+00A0 ends at 3, so end becomes 1.
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) {
            --start;
        }
        std::size_t probe = start;
        const char32_t c = next_code_point(text, probe);
        if (probe != end) {
            // The bytes before end are not one whole character: an invalid tail,
            // which is never white space.
            break;
        }
        if (!is_white_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

// Takes optional white space around one optional sign and ASCII digits. A lone sign, a space after
// the sign or a value outside 64 bits gives nullopt.
std::optional<std::int64_t> read_whole_number(std::string_view text) {
    std::string_view digits = trim_view(text);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    // Accumulate towards the negative side, which holds one more value.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (const char c : digits) {
        if (!is_ascii_digit(c)) return std::nullopt;
        const int digit = c - '0';
        // Tests before multiplying, since signed overflow is undefined. Division rounds towards
        // zero, so the limit is exact: after 922337203685477580, a digit 8 still fits as the
        // minimum, but 9 is refused.
        if (value < (kMin + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so 9223372036854775808 is accepted only with a
        // minus sign.
        if (value == kMin) return std::nullopt;
        value = -value;
    }
    return value;
}

bool holds_line_break(std::string_view text) {
    std::string_view line;
    LineReader lines(text);
    // A first line shorter than the whole text means a break was cut off, even at the very end:
    // "abc\n" gives 3 against 4. Empty text has no line and yields false.
    return lines.next(line) && line.size() != text.size();
}

bool LineReader::next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    const std::size_t line_start = pos_;
    while (pos_ < text_.size()) {
        // Eight bytes at a time while none can start a break: no byte below
        // U+001F and none above ASCII (borrows only spread from a byte that
        // is itself below).
        constexpr std::uint64_t kOnes = 0x0101010101010101;
        while (pos_ + 8 <= text_.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, text_.data() + pos_, 8);
            if ((((word - 0x1F * kOnes) | word) & (0x80 * kOnes)) != 0) break;
            pos_ += 8;
        }
        if (pos_ >= text_.size()) break;
        const auto byte = static_cast<unsigned char>(text_[pos_]);
        // A byte that cannot begin a break, a trailing byte included, is
        // passed over as decoding would, a byte at a time.
        if (!may_start_line_break(byte)) {
            ++pos_;
            continue;
        }
        const std::size_t char_start = pos_;
        const char32_t c = next_code_point(text_, pos_);
        if (!is_line_break(c)) continue;
        line = text_.substr(line_start, char_start - line_start);
        if (c == U'\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
        return true;
    }
    line = text_.substr(line_start);
    return true;
}

// Counts code points, not bytes or visible glyphs; each invalid byte counts as one.
std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        next_code_point(text, pos);
        ++count;
    }
    return count;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Bytes from 0x80 up stay as they are, so UTF-8 sequences remain intact.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::u16string to_utf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t c = next_code_point(utf8, pos);
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            // Splits the 20 bits left after the subtraction: U+1F600 gives 0xF600, hence D83D and
            // DE00.
            const char32_t v = c - 0x10000;
            out += static_cast<char16_t>(0xD800 + (v >> 10));
            out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        }
    }
    return out;
}

std::string from_utf16(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            // Skips the low half just used; a lone surrogate instead consumes one unit and becomes
            // U+FFFD.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        append_utf8(out, c);
    }
    return out;
}

}  // namespace korvane
