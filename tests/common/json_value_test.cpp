#include "common/json_value.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(Filled, FollowsTheConventionForEveryKind) {
    const struct {
        const char* json;
        bool filled;
    } cases[] = {
        {"null", false}, {"false", false}, {"true", true}, {"0", false}, {"0.0", false},
        {"-0.0", false}, {"1", true},      {"-1", true},   {"0.5", true}, {"\"\"", false},
        {"\" \"", true}, {"\"0\"", true},  {"\"false\"", true},         {"[]", false},
        {"[0]", true},   {"{}", false},    {"{\"a\":null}", true},      {"18446744073709551615", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_filled(Json::parse(c.json)), c.filled) << c.json;
}

TEST(FirstFilled, TakesTheFirstFilledMemberInOrder) {
    const Json item = Json::parse(R"({"msg": "", "message": "boom", "other": "x"})");
    ASSERT_NE(first_filled(item, {"msg", "message"}), nullptr);
    EXPECT_EQ(*first_filled(item, {"msg", "message"}), "boom");
    EXPECT_EQ(first_filled(item, {"missing", "msg"}), nullptr);
    EXPECT_EQ(first_filled(Json::array(), {"msg"}), nullptr);
}

TEST(TextForm, WritesEachKind) {
    const struct {
        const char* json;
        const char* text;
    } cases[] = {
        {"\" ok \"", " ok "}, {"true", "true"}, {"false", "false"}, {"null", ""},
        {"1", "1"},           {"-7", "-7"},     {"1.0", "1.0"},     {"1e3", "1000.0"},
        {"[1,\"a\"]", "[1, \"a\"]"},            {"{\"a\":1}", "{\"a\": 1}"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_form(Json::parse(c.json)), c.text) << c.json;
}

TEST(DumpOneLine, UsesCommaBlankAndColonBlankSeparators) {
    Json payload = Json::object();
    payload["order_id"] = 12;
    payload["port"] = 8080;
    EXPECT_EQ(dump_one_line(payload, false), R"({"order_id": 12, "port": 8080})");
    EXPECT_EQ(dump_one_line(Json::object(), false), "{}");
    EXPECT_EQ(dump_one_line(Json::parse(R"([[], {}, null, true, 1.5])"), false), "[[], {}, null, true, 1.5]");
}

TEST(DumpOneLine, EscapesNonAsciiOnlyWhenAsked) {
    const Json text = "Lỗi \"x\"\\\n\t\x01\x7f😀";
    EXPECT_EQ(dump_one_line(text, false), "\"Lỗi \\\"x\\\"\\\\\\n\\t\\u0001\x7f😀\"");
    EXPECT_EQ(dump_one_line(text, true), "\"L\\u1ed7i \\\"x\\\"\\\\\\n\\t\\u0001\\u007f\\ud83d\\ude00\"");
}

}  // namespace
}  // namespace korvane
