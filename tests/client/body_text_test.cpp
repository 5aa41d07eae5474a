/*
 * Checks how a response body becomes UTF-8 text and how a header is looked up. The charset comes
 * from the content type; without one, or with an unknown one, the bytes are read as UTF-8, and
 * what does not decode becomes U+FFFD.
 */
#include "client/body_text.h"

#include <gtest/gtest.h>

namespace korvane_client {
namespace {

TEST(BodyText, DecodesByTheDeclaredCharsetAndReplacesWhatDoesNotDecode) {
    const struct {
        const char* content_type;
        // A std::string with a given length, since the UTF-16 bodies contain NUL bytes. Five bytes
        // without a byte-order mark read as two little-endian units, and the odd last byte becomes
        // U+FFFD.
        std::string body;
        const char* text;
    } cases[] = {
        {"application/json", "{\"a\": \"Việt\"}", "{\"a\": \"Việt\"}"},
        {"application/json", "\xC3\xA9\xFF", "é\uFFFD"},
        {"text/html", "\xC3\xA9<b>\xC3", "é<b>\uFFFD"},
        {"", "ok", "ok"},
        {"application/json; charset=ISO-8859-1", "\xE9t\xE9", "été"},
        {"text/html; Charset=\"latin1\"", "\xE9", "é"},
        {"text/plain; charset=windows-1252", "\x80 \x81 \xE9", "€ \uFFFD é"},
        {"text/plain; charset=us-ascii", "a\xE9", "a\uFFFD"},
        {"application/json; charset=utf-16le", std::string("{\0}\0", 4), "{}"},
        {"application/json; charset=utf-16be", std::string("\0[\0]", 4), "[]"},
        {"application/json; charset=utf-16", std::string("\xFE\xFF\0[\0]", 6), "[]"},
        {"application/json; charset=utf-16", std::string("[\0]\0x", 5), "[]\uFFFD"},
        {"text/plain; charset=x-unknown", "\xC3\xA9", "é"},
        {"text/plain; format=flowed; charset=utf-8", "\xC3\xA9", "é"},
    };
    for (const auto& c : cases) EXPECT_EQ(body_text(c.body, c.content_type), c.text) << c.content_type;
}

TEST(HeaderValue, FindsTheFirstHeaderOfThatNameInAnyLetterCase) {
    const HeaderMap headers = {{"content-TYPE", "a/b"}, {"Content-Type", "c/d"}, {"X-Empty", ""}};
    EXPECT_EQ(header_value(headers, "Content-Type"), "a/b");
    EXPECT_EQ(header_value(headers, "x-empty"), "");
    // A missing header and an empty one give the same result.
    EXPECT_EQ(header_value(headers, "Missing"), "");
}

}  // namespace
}  // namespace korvane_client
