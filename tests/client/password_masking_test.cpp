#include "client/password_masking.h"

#include <gtest/gtest.h>

namespace korvane_client {
namespace {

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
        {"the word as a value", R"({"note": "pass", "password": "x"})",
         R"({"note": "pass", "password": "****"})"},
        {"escaped JSON inside a text", R"({"raw": "{\"password\": \"x\"}"})",
         R"({"raw": "{\"password\": \"x\"}"})"},
        {"not JSON at all", "password: hunter2", "password: hunter2"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_passwords(c.text), c.masked) << c.why;
}

}  // namespace
}  // namespace korvane_client
