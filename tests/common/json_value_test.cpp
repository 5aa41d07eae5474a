/*
 * Checks the JSON helpers against tables of literal texts and expected results: which values count
 * as filled, how a value is written as plain text, on one line or indented, and which texts are
 * refused. Most tests send text through parse_json and then look at what a helper makes of the
 * value, so the expectations lean on the parser keeping a number's spelling. Numbers built in
 * code, such as Json(1.5), carry no spelling and get expectations of their own. The tests share no
 * state and can run in any order.
 */
#include "common/json_value.h"

#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Null, false, zero and empty strings, arrays and objects are unfilled. A container is judged by
// having members, not by what they hold, so [0] and {"a":null} are filled. 1e-400 is filled
// although a double would round it to zero, so the digits have to decide.
TEST(Filled, FollowsTheConventionForEveryKind) {
    const struct {
        const char* json;
        bool filled;
    } cases[] = {
        {"null", false},
        {"false", false},
        {"true", true},
        {"0", false},
        {"0.0", false},
        {"-0.0", false},
        {"1", true},
        {"-1", true},
        {"0.5", true},
        {"\"\"", false},
        {"\" \"", true},
        {"\"0\"", true},
        {"\"false\"", true},
        {"[]", false},
        {"[0]", true},
        {"{}", false},
        {"{\"a\":null}", true},
        {"18446744073709551615", true},
        // Numbers kept as their text: zero in any notation, and nothing else.
        {"-0", false},
        {"0e5", false},
        {"-0.000E-3", false},
        {"1e-400", true},
        {"123456789012345678901234567890", true},
    };
    // The streamed text names the failing row; the compared booleans alone would not tell which
    // one it was.
    for (const auto& c : cases) EXPECT_EQ(is_filled(parse_json(c.json)), c.filled) << c.json;
}

TEST(FirstFilled, TakesTheFirstFilledMemberInOrder) {
    const Json item = parse_json(R"({"msg": "", "message": "boom", "other": "x"})");
    // Stops the test on null, because the next line dereferences the pointer.
    ASSERT_NE(first_filled(item, {"msg", "message"}), nullptr);
    EXPECT_EQ(*first_filled(item, {"msg", "message"}), "boom");
    // One name is absent and the other holds an empty string; both are passed over, and null says
    // that nothing was left.
    EXPECT_EQ(first_filled(item, {"missing", "msg"}), nullptr);
    // An array has no named members, which gives null as well, not an exception.
    EXPECT_EQ(first_filled(Json::array(), {"msg"}), nullptr);
}

TEST(TextForm, WritesEachKind) {
    const struct {
        const char* json;
        const char* text;
    } cases[] = {
        {"\" ok \"", " ok "},
        {"true", "true"},
        {"false", "false"},
        {"null", ""},
        {"1", "1"},
        {"-7", "-7"},
        {"1.0", "1.0"},
        {"1e3", "1e3"},
        {"-0", "-0"},
        {"2.50", "2.50"},
        {"1E+02", "1E+02"},
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"[1,\"a\",1.10]", "[1, \"a\", 1.10]"},
        {"{\"a\":1}", "{\"a\": 1}"},
    };
    // A string on its own loses its quotes, but inside an array it keeps them: [1,"a",1.10]
    // becomes [1, "a", 1.10].
    for (const auto& c : cases) EXPECT_EQ(json_text_form(parse_json(c.json)), c.text) << c.json;
    // A float made in code has no text of its own.
    EXPECT_EQ(json_text_form(Json(1.5)), "1.5");
}

TEST(ParseJson, KeepsEveryNumberAsWrittenAndIntegersAsIntegers) {
    // Already spaced the way dump_one_line writes, with a blank after each comma and colon, so the
    // parsed value must dump back to exactly this string. The names are not in sorted order ("exp"
    // stands before "EXP"), so member order has to survive too.
    const std::string text =
        R"({"big": 123456789012345678901234567890, "exp": 1e2, "EXP": 1E+02, "zeros": 2.500, "neg0": -0,)"
        R"( "neg00": -0.0, "in": [-0, 0, -0e0, "-0", 5, -10], "max": 18446744073709551615,)"
        R"( "min": -9223372036854775808, "small": 1e-400})";
    const Json value = parse_json(text);
    EXPECT_EQ(dump_one_line(value, false), text);
    // The text is pure ASCII, so asking for escapes must change nothing.
    EXPECT_EQ(dump_one_line(value, true), text);
    // As ordinary numbers these would lose something: the sign of -0, the trailing zeros of 2.500,
    // the notation of 1e2 or the digits of "big". They must still count as numbers while kept as
    // text.
    for (const char* name : {"big", "exp", "EXP", "zeros", "neg0", "neg00", "small"}) {
        EXPECT_TRUE(is_number_text(value[name])) << name;
        EXPECT_TRUE(is_number(value[name])) << name;
    }
    EXPECT_EQ(number_text(value["big"]), "123456789012345678901234567890");
    // An integer has no negative zero, so -0 is kept as text, while the 0 after it is a plain
    // integer and the quoted "-0" stays a string.
    EXPECT_TRUE(is_number_text(value["in"][0]));
    EXPECT_TRUE(value["in"][1].is_number_integer());
    EXPECT_TRUE(value["in"][3].is_string());
    EXPECT_EQ(value["in"][5], -10);
    // The largest unsigned and the smallest signed 64-bit values are still integers; neither falls
    // back to text or to a rounded double.
    EXPECT_EQ(value["max"], std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(value["min"], std::numeric_limits<std::int64_t>::min());
    EXPECT_FALSE(is_number(parse_json(R"("1")")));
    EXPECT_FALSE(is_number(parse_json("true")));
    // Equal texts are equal values; a different notation is another text.
    EXPECT_EQ(parse_json("[1.0]"), parse_json("[1.0]"));
    EXPECT_NE(parse_json("1.0"), parse_json("1.00"));
}

TEST(ParseJson, RefusesWhatIsNotOneJsonValue) {
    const struct {
        // A std::string with an explicit length, because two rows hold a NUL inside. As a const
        // char* the five bytes of "{}\0{}" would end at the NUL and read as a valid {}.
        std::string text;
        const char* reason;  // how the failure's text begins
    } cases[] = {
        {"", "parse error at line 1, column 1"},
        {"{api_base: 1}", "parse error at line 1, column 2"},
        {"[1] [2]", "parse error at line 1, column 5"},
        {"1e400", "number overflow parsing '1e400'"},
        {std::string("{}\0{}", 5), "a NUL byte"},
        {std::string("[\"a\0\"]", 6), "a NUL byte"},
        {std::string(513, '[') + std::string(513, ']'), "arrays and objects nest more than 512 levels deep"},
    };
    for (const auto& c : cases) {
        try {
            parse_json(c.text);
            // Reached only when parse_json returned. An exception of another type passes the catch
            // below and fails the test.
            ADD_FAILURE() << "no failure: " << c.text;
        } catch (const JsonTextError& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with(c.reason)) << error.what();
        }
    }
    // 512 levels are still accepted; together with the 513-level row above this pins the limit
    // from both sides.
    EXPECT_NO_THROW(parse_json(std::string(512, '[') + std::string(512, ']')));
}

// Digits and exponent decide together: 120e-1 is 12, and 9.223372036854775807e18 is exactly the
// int64 maximum, while a last digit of 8 is one too many unless the number is negative. Exponents
// too long for any integer type must still give an answer, 0 for a zero and nullopt otherwise.
TEST(ExactWholeValue, ReadsWholeNumbersInAnyNotationWithinSixtyFourBits) {
    const struct {
        const char* json;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"12", 12},
        {"12.0", 12},
        {"1.2e1", 12},
        {"120e-1", 12},
        {"1E+2", 100},
        {"-0", 0},
        {"0e99", 0},
        {"-0.0", 0},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9.223372036854775807e18", std::numeric_limits<std::int64_t>::max()},
        {"-9.223372036854775808e18", std::numeric_limits<std::int64_t>::min()},
        {"9.223372036854775808e18", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"123456789012345678901234567890", std::nullopt},
        {"1e19", std::nullopt},
        {"12.5", std::nullopt},
        {"1.00000000000000000001", std::nullopt},  // a double would call it 1
        {"1e-400", std::nullopt},
        {"1e-999999999999999999999", std::nullopt},
        {"0e999999999999999999999", 0},
        {"\"12\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(exact_whole_value(parse_json(c.json)), c.value) << c.json;
    // Beyond what the parser takes, but a kept text may be made in code.
    EXPECT_EQ(exact_whole_value(number_from_text("1e999999999999999999999")), std::nullopt);
    EXPECT_EQ(exact_whole_value(Json(12.0)), 12);
    EXPECT_EQ(exact_whole_value(Json(12.5)), std::nullopt);
    // Whole, but above the int64 maximum of about 9.22e18, so the range must be checked before
    // converting.
    EXPECT_EQ(exact_whole_value(Json(9.3e18)), std::nullopt);
}

TEST(DumpOneLine, UsesCommaBlankAndColonBlankSeparators) {
    Json payload = Json::object();
    payload["order_id"] = 12;
    payload["port"] = 8080;
    EXPECT_EQ(dump_one_line(payload, false), R"({"order_id": 12, "port": 8080})");
    EXPECT_EQ(dump_one_line(Json::object(), false), "{}");
    EXPECT_EQ(dump_one_line(parse_json(R"([[], {}, null, true, 1.5])"), false), "[[], {}, null, true, 1.5]");
}

TEST(DumpIndented, WritesTwoBlanksPerLevelWithTheGivenLineBreak) {
    const Json value = parse_json(R"({"a": [1, 2.50, {"b": -0, "c": []}], "d": {}, "e": "Việt\n", "f": null})");
    // Empty containers stay closed on one line, and the line break inside the string stays an
    // escape, so it never splits a line.
    EXPECT_EQ(dump_indented(value, "\n"),
              "{\n"
              "  \"a\": [\n"
              "    1,\n"
              "    2.50,\n"
              "    {\n"
              "      \"b\": -0,\n"
              "      \"c\": []\n"
              "    }\n"
              "  ],\n"
              "  \"d\": {},\n"
              "  \"e\": \"Việt\\n\",\n"
              "  \"f\": null\n"
              "}");
    EXPECT_EQ(dump_indented(parse_json(R"({"x": [true]})"), "\r\n"), "{\r\n  \"x\": [\r\n    true\r\n  ]\r\n}");
    EXPECT_EQ(dump_indented(parse_json("7"), "\n"), "7");
    // The same layout as nlohmann's own writer gives values made in code.
    const Json made = {{"n", 1.5}, {"list", {1, "two", nullptr}}, {"o", Json::object()}};
    EXPECT_EQ(dump_indented(made, "\n"), made.dump(2));
}

TEST(DumpOneLine, EscapesNonAsciiOnlyWhenAsked) {
    const Json text = "Lỗi \"x\"\\\n\t\x01\x7f😀";
    EXPECT_EQ(dump_one_line(text, false), "\"Lỗi \\\"x\\\"\\\\\\n\\t\\u0001\x7f😀\"");
    // A character above U+FFFF needs two escapes, a surrogate pair: U+1F600 becomes d83d and de00.
    // The byte 0x7f, left raw in the line above, is escaped here too.
    EXPECT_EQ(dump_one_line(text, true), "\"L\\u1ed7i \\\"x\\\"\\\\\\n\\t\\u0001\\u007f\\ud83d\\ude00\"");
}

}  // namespace
}  // namespace korvane
