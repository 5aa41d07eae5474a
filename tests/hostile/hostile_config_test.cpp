// A configuration file nested far too deeply: refused as a load error before
// parsing, since copying or writing such a value back would overflow the stack.
#include <string>

#include <gtest/gtest.h>

#include "client/korvane_client.h"
#include "common/json_value.h"
#include "tests/support/temp_program_dir.h"

namespace {

using korvane::testing::read_file;
using korvane::testing::TempProgramDir;
using korvane::testing::write_file;
using korvane_client::KorvaneClient;

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(HostileConfig, NestingBeyondTheLimitIsALoadErrorAndTheDefaultsStay) {
    TempProgramDir dir;
    write_file(
        dir.file("korvane_config.json"),
        R"({"api_base": "http://127.0.0.1:1", "api_token": "tok", "order_id": )" + nested_arrays(100000) + "}");
    KorvaneClient client;
    client.load_config();

    EXPECT_EQ(client.api_base, korvane_client::DEFAULT_API_BASE);
    EXPECT_EQ(client.api_token, "");
    EXPECT_TRUE(client.order_id.is_null());
    const std::string log = read_file(dir.file("korvane_client.log"));
    EXPECT_NE(log.find("] Load config error: arrays and objects nest more than 512 levels deep"),
              std::string::npos)
        << log;
}

TEST(HostileConfig, NestingAtTheLimitLoadsAndSurvivesASave) {
    TempProgramDir dir;
    write_file(dir.file("korvane_config.json"), R"({"api_base": "http://127.0.0.1:1", "order_id": )" +
                                                    nested_arrays(511) + R"(, "cookie": {"a": )" +
                                                    nested_arrays(510) + "}}");
    KorvaneClient client;
    client.load_config();
    ASSERT_EQ(client.api_base, "http://127.0.0.1:1");
    ASSERT_TRUE(client.order_id.is_array());
    client.save_config();

    KorvaneClient reread;
    reread.load_config();
    EXPECT_EQ(reread.order_id, client.order_id);
    EXPECT_EQ(reread.cookie, client.cookie);
    EXPECT_EQ(read_file(dir.file("korvane_client.log")).find("Load config error"), std::string::npos);
}

TEST(JsonNesting, CountsOnlyBracketsOutsideStrings) {
    struct Case {
        std::string text;
        std::size_t limit;
        bool exceeds;
    };
    const Case cases[] = {
        {"[[1]]", 2, false},
        {"[[1]]", 1, true},
        {R"({"a": {"b": []}})", 3, false},
        {R"({"a": {"b": []}})", 2, true},
        {R"(["[[[[", "{{{{"])", 1, false},
        {R"(["\"[[[["])", 1, false},    // an escaped quote does not end the string
        {R"(["\\", [[]]])", 3, false},  // an escaped backslash does not escape the quote
        {R"(["\\", [[]]])", 2, true},
        {"[]]]]]][[", 2, false},  // stray closers never go below zero
        {"[[[[", 3, true},        // a cut text counts as far as it goes
        {"", 0, false},
        {"42", 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(korvane::json_nesting_exceeds(c.text, c.limit), c.exceeds) << c.text << " limit " << c.limit;
    }
}

}  // namespace
