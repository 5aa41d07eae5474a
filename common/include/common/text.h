#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text conventions shared by every layer. Texts are UTF-8 in std::string;
// a byte that does not start a valid UTF-8 sequence counts as one character
// that is neither white space nor a line break.
namespace korvane {

// Unicode White_Space property.
bool is_white_space(char32_t c);

// The characters that end a line: LF, CR, VT, FF, U+001C, U+001D, U+001E,
// U+0085, U+2028 and U+2029.
bool is_line_break(char32_t c);
// Whether the text holds one of them.
bool holds_line_break(std::string_view text);
// Whether a UTF-8 byte may begin one: a control byte up to U+001E, or the
// lead byte of U+0085 (0xC2) or of U+2028/U+2029 (0xE2). Any other byte
// can be passed over without decoding.
constexpr bool may_start_line_break(unsigned char byte) { return byte <= 0x1E || byte == 0xC2 || byte == 0xE2; }

// Removes Unicode white space at both ends; inner characters stay.
std::string trim(std::string_view text);
// The same, as a view of the text.
std::string_view trim_view(std::string_view text);

// Optional white space, an optional "+" or "-", one or more ASCII digits,
// optional white space, and nothing else. Values outside the 64-bit signed
// range do not read as a whole number.
std::optional<std::int64_t> read_whole_number(std::string_view text);

// The lines of a text one at a time, as views of it. Lines break at LF, CR,
// CR LF, VT, FF, U+001C, U+001D, U+001E, U+0085, U+2028 and U+2029; the
// breaks are dropped, and a break at the very end opens no new line, so ""
// gives no lines and "\n" gives one empty line.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}
    // The next line, or false when there is none.
    bool next(std::string_view& line);

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Number of Unicode characters (code points) in a UTF-8 text.
std::size_t character_count(std::string_view text);

// Lower-cases ASCII letters only; other characters stay as they are.
std::string ascii_lower(std::string_view text);

// UTF-8 <-> UTF-16. Invalid input is replaced by U+FFFD rather than refused.
std::u16string to_utf16(std::string_view utf8);
std::string from_utf16(std::u16string_view utf16);

// Decodes one character at text[pos]; advances pos past it.
char32_t next_code_point(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

bool is_valid_utf8(std::string_view text);

// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string to_valid_utf8(std::string_view text);

}  // namespace korvane
