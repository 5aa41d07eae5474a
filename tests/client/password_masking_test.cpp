/*
 * Checks mask_passwords, which replaces the string values of the keys "password" and "pass" with
 * "****" and leaves the rest of the text as it was, whether or not it is valid JSON. The first
 * test compares fixed pairs of input and result. The second takes the unlimited result as its
 * reference and checks that a call with a limit gives the first characters of it, counted in code
 * points rather than bytes.
 */
#include "client/password_masking.h"

#include <string>

#include <gtest/gtest.h>

#include "common/text.h"

namespace korvane_client {
namespace {

// The mask has four stars whatever the length of the value, so even an empty value becomes "****".
// A value ends at its first unescaped quote: in `a\"b` the inner quote is skipped, while after
// `ab\\` the next quote closes the value. Text cut inside a value is still masked but gets no
// closing quote: `"abc` becomes `"****`.
TEST(MaskPasswords, MasksStringValuesOfPasswordAndPassOnly) {
    const struct {
        const char* why;
        const char* text;
        const char* masked;
    } cases[] = {
        {"plain", R"({"password": "abc"})", R"({"password": "****"})"},
        {"pass, no blanks", R"({"pass":"abc","x":1})", R"({"pass":"****","x":1})"},
        {"blanks around the colon", R"({"password" :  "a b"})", R"({"password" :  "****"})"},
        {"Unicode blank before the value", "{\"password\":\u00a0\"x\"}", "{\"password\":\u00a0\"****\"}"},
        {"empty value", R"({"password": ""})", R"({"password": "****"})"},
        {"escaped quote inside", R"({"password": "a\"b", "ip": "1"})", R"({"password": "****", "ip": "1"})"},
        {"backslash at the end", R"({"password": "ab\\", "ip": "1"})", R"({"password": "****", "ip": "1"})"},
        {"non-ASCII value", R"({"pass": "mậtkhẩu😀"})", R"({"pass": "****"})"},
        {"at depth", R"([{"a": {"b": [{"pass": "x"}]}}, {"password": "y"}])",
         R"([{"a": {"b": [{"pass": "****"}]}}, {"password": "****"}])"},
        {"cut text", R"({"password": "abc)", R"({"password": "****)"},
        {"cut after the colon", R"({"password": )", R"({"password": )"},
        {"not a string", R"({"password": 123, "pass": null, "password": ["x"]})",
         R"({"password": 123, "pass": null, "password": ["x"]})"},
        {"other letter case", R"({"Password": "x", "PASS": "y"})", R"({"Password": "x", "PASS": "y"})"},
        {"names that only contain the word", R"({"passwords": "x", "mypass": "y", "pass_word": "z"})",
         R"({"passwords": "x", "mypass": "y", "pass_word": "z"})"},
        {"the word as a value", R"({"note": "pass", "password": "x"})", R"({"note": "pass", "password": "****"})"},
        {"escaped JSON inside a text", R"({"raw": "{\"password\": \"x\"}"})",
         R"({"raw": "{\"password\": \"x\"}"})"},
        {"not JSON at all", "password: hunter2", "password: hunter2"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_passwords(c.text), c.masked) << c.why;
}

// The first `count` characters of a text.
std::string first_characters(const std::string& text, std::size_t count) {
    // pos is a byte offset that moves on by one whole character per step. For "é€😀" and a count of
    // 2 it goes from 0 to 2 to 5, so the cut never splits a character. A count past the end gives
    // the whole text.
    std::size_t pos = 0;
    for (std::size_t i = 0; i < count && pos < text.size(); ++i) korvane::next_code_point(text, pos);
    return text.substr(0, pos);
}

// Masking with a limit is masking the whole text and cutting, whatever the
// limit: around a value that "****" lengthens or shortens, inside a value
// the cut splits, on either side of multi-byte characters.
TEST(MaskPasswords, ALimitGivesThePrefixOfTheWholeResult) {
    std::string long_answer = "[";
    for (int i = 0; i < 60; ++i) {
        // The values run from 0 to 6 characters, so the mask lengthens some, keeps the length of
        // one and shortens others, and the offset between input and result keeps shifting.
        long_answer += R"({"ip": "10.0.0.)" + std::to_string(i) + R"(", "pass": ")" +
                       std::string(static_cast<std::size_t>(i % 7), 'x') + R"(", "note": "Việt 😀"},)";
    }
    // Here 3000 characters shrink to four, so the last limits need input far beyond their own
    // count.
    long_answer += R"({"password": ")" + std::string(3000, 's') + R"("}])";
    const std::string texts[] = {
        R"({"password": "", "pass": "a", "x": "😀😀"})",
        R"({"password": "a very long secret that the cut splits", "ip": "1.2.3.4"})",
        R"({"pass"   :   "a\"b\\", "password": 7, "pass": "ậ"})",
        "{\"password\":\r\n\"x\"}\r\n",
        R"({"password": "cut before its end)",
        "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 no JSON at all \"pass\" \xFF\"pass\": \"y",
        long_answer,
    };
    for (const std::string& text : texts) {
        const std::string whole = mask_passwords(text);
        // Starts at 0, which must give an empty text rather than mean "no limit", and goes two
        // past the end, where the whole result must come back.
        for (std::size_t limit = 0; limit <= korvane::character_count(whole) + 2; ++limit) {
            ASSERT_EQ(mask_passwords(text, limit), first_characters(whole, limit)) << text << " limit " << limit;
        }
    }
}

}  // namespace
}  // namespace korvane_client
