/*
 * Decodes the bytes of an answer body into UTF-8 and looks up the header that says how. body_text
 * gets a lower-case charset name from charset_of and picks a decoder by exact comparison:
 * from_single_bytes, from_utf16, or the UTF-8 path for every other name. No state is kept between
 * calls.
 */
#include "client/body_text.h"

#include <array>

#include "common/text.h"

namespace korvane_client {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Skips the media type before the first ';' and returns the first charset parameter, unquoted and
// in lower case: text/html; Charset="UTF-8" gives utf-8. Empty when there is none.
std::string charset_of(std::string_view content_type) {
    std::size_t pos = content_type.find(';');
    while (pos != std::string_view::npos) {
        const std::size_t next = content_type.find(';', pos + 1);
        // For the last parameter next is npos; the count is then larger than what remains, and
        // substr stops at the end.
        const std::string_view parameter = content_type.substr(pos + 1, next - pos - 1);
        const std::size_t equals = parameter.find('=');
        if (equals != std::string_view::npos &&
            korvane::ascii_lower(korvane::trim(parameter.substr(0, equals))) == "charset") {
            std::string value = korvane::trim(parameter.substr(equals + 1));
            // The length test keeps a lone quote from counting as both the opening and the closing
            // one.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return korvane::ascii_lower(value);
        }
        pos = next;
    }
    return {};
}

// Without either flag each byte is its own code point, as in ISO-8859-1: 0xE9 becomes U+00E9, two
// bytes in UTF-8.
std::string from_single_bytes(std::string_view body, bool ascii_only, bool windows_1252) {
    // Windows-1252 in 0x80..0x9F; 0 marks the five undefined bytes.
    static constexpr std::array<char16_t, 32> kHigh = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string text;
    text.reserve(body.size());
    for (const char byte : body) {
        const auto value = static_cast<unsigned char>(byte);
        char32_t c = value;
        if (value >= 0x80 && ascii_only) {
            c = kReplacement;
        } else if (value >= 0x80 && value < 0xA0 && windows_1252) {
            // 0x80 reads entry 0, U+20AC; 0x81 reads a 0 and becomes U+FFFD.
            c = kHigh[value - 0x80] ? kHigh[value - 0x80] : kReplacement;
        }
        korvane::append_utf8(text, c);
    }
    return text;
}

std::string from_utf16(std::string_view body, bool big_endian) {
    std::u16string units;
    units.reserve(body.size() / 2);
    // Stops before an unpaired last byte, which then adds one U+FFFD: five bytes give two units
    // and the replacement.
    for (std::size_t i = 0; i + 1 < body.size(); i += 2) {
        const auto first = static_cast<unsigned char>(body[i]);
        const auto second = static_cast<unsigned char>(body[i + 1]);
        units.push_back(static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first));
    }
    std::string text = korvane::from_utf16(units);
    if (body.size() % 2 != 0) korvane::append_utf8(text, kReplacement);
    return text;
}

}  // namespace

// With repeated names the first in the map wins; a missing header and an empty one look the same
// to the caller.
std::string header_value(const HeaderMap& headers, std::string_view name) {
    const std::string wanted = korvane::ascii_lower(name);
    for (const auto& [key, value] : headers) {
        if (korvane::ascii_lower(key) == wanted) return value;
    }
    return {};
}

std::string body_text(std::string body, std::string_view content_type) {
    const std::string charset = charset_of(content_type);
    if (charset == "iso-8859-1" || charset == "iso8859-1" || charset == "latin-1" || charset == "latin1" ||
        charset == "l1") {
        return from_single_bytes(body, false, false);
    }
    if (charset == "windows-1252" || charset == "cp1252") return from_single_bytes(body, false, true);
    if (charset == "us-ascii" || charset == "ascii") return from_single_bytes(body, true, false);
    if (charset == "utf-16le") return from_utf16(body, false);
    if (charset == "utf-16be") return from_utf16(body, true);
    if (charset == "utf-16") {
        // The byte-order mark decides; without one, little-endian.
        if (body.starts_with("\xFE\xFF")) return from_utf16(body.substr(2), true);
        // The two mark bytes are cut off so that they are not decoded as text.
        if (body.starts_with("\xFF\xFE")) return from_utf16(body.substr(2), false);
        return from_utf16(body, false);
    }
    // body is a by-value parameter, so returning it moves the buffer.
    if (korvane::is_valid_utf8(body)) return body;
    return korvane::to_valid_utf8(body);
}

}  // namespace korvane_client
