#include "client/streamed_list_answer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/korvane_error.h"
#include "client/operation_errors.h"
#include "client/proxy_list_answer.h"

namespace korvane_client {
namespace {

// Keeps what it is handed, as the table's rows would.
class CollectingSink final : public ProxyItemSink {
public:
    void take(ItemSource source, const Json& item) override { items[index(source)].push_back(item); }
    void drop(ItemSource source) override { items[index(source)].clear(); }
    static std::size_t index(ItemSource source) { return static_cast<std::size_t>(source); }
    std::vector<Json> items[kItemSourceCount];
};

// The answer as the plain parse gives it, with the arrays that items stand
// in emptied: what the streamed reading keeps.
Json without_items(Json answer) {
    if (answer.is_array()) return Json::array();
    if (!answer.is_object()) return answer;
    for (const char* name : kItemMembers) {
        const auto it = answer.find(name);
        if (it != answer.end() && it->is_array()) *it = Json::array();
    }
    return answer;
}

enum class Failure { None, NotListOrObject, Shape };

// The records of the plain reading, or its failure.
Failure plain_records(const Json& answer, std::vector<ProxyRecord>& records) {
    try {
        records = proxy_records(answer);
    } catch (const KorvaneError&) {
        return Failure::NotListOrObject;
    } catch (const ProxyListShapeError&) {
        return Failure::Shape;
    }
    return Failure::None;
}

// Every answer gives, read as it streams, the records and failures of the
// plain reading: the same choice among "data", "list" and "proxies" (an
// array counts as filled by the elements read from it), items handed on
// exactly when they are objects of the chosen array, a repeated member name
// replacing the earlier array, and everything else of the answer kept.
TEST(StreamedListAnswer, GivesTheRecordsAndFailuresOfThePlainReading) {
    const char* const answers[] = {
        "[]",
        "{}",
        R"([{"ip": "a"}, 7, "text", null, [], [{"ip": "in an inner array"}], {"ip": "b", "data": [{"ip": "x"}]}])",
        R"({"data": [], "list": [{"ip": "1.1.1.1", "port": 80}]})",
        R"({"data": [7], "list": [{"ip": "1.1.1.1"}]})",
        R"({"data": [[{"ip": "deeper"}]], "list": [{"ip": "1.1.1.1"}]})",
        R"({"proxies": [{"host": "h"}], "list": {}, "data": null})",
        R"({"list": [{"ip": "later in the text, earlier in the order"}], "data": [{"ip": "d"}]})",
        R"({"data": {"a": {"ip": "1.1.1.1"}}, "list": [{"ip": "l"}]})",
        R"({"data": "abc", "list": [{"ip": "l"}]})",
        R"({"data": [{"ip": "first"}], "data": [{"ip": "second"}, {"ip": "third"}]})",
        R"({"data": [{"ip": "first"}], "data": []})",
        R"({"data": [{"ip": "first"}], "data": 5})",
        R"({"data": 5, "data": [{"ip": "an array after all"}]})",
        R"({"data": 0, "list": 3.5, "proxies": [{"ip": "p"}]})",
        R"({"data": [{"order_id": 123456789012345678901234567890, "ip": "a", "port": 1e2}, {"port": -0}]})",
        R"({"data": true})",
        R"({"status": true, "msg": {"nested": [{"data": [1]}]}, "data": [{"order_id": 12, "ip": "10.0.0.2",
            "port": 31280, "password": "kp", "proxyType": 1, "extra": {"list": [2]}, "ip": "last ip wins"}]})",
        R"({"status": "false", "message": "Hết hạn", "data": [{"ip": "a"}]})",
        R"("proxies")",
        "12",
        "null",
        "true",
    };
    for (const char* text : answers) {
        SCOPED_TRACE(text);
        const Json plain = korvane::parse_json(text);
        std::vector<ProxyRecord> records;
        const Failure expected = plain_records(plain, records);

        CollectingSink sink;
        ItemCounts counts{};
        Json streamed;
        ASSERT_TRUE(parse_list_answer(text, streamed, sink, counts));
        EXPECT_EQ(streamed.dump(), without_items(plain).dump());

        Failure failure = Failure::None;
        std::optional<ItemSource> source;
        try {
            source = chosen_item_source(streamed, counts);
        } catch (const KorvaneError&) {
            failure = Failure::NotListOrObject;
        } catch (const ProxyListShapeError&) {
            failure = Failure::Shape;
        }
        ASSERT_EQ(failure, expected);
        const std::vector<Json> none;
        const std::vector<Json>& items = source ? sink.items[CollectingSink::index(*source)] : none;
        ASSERT_EQ(items.size(), records.size());
        for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].dump(), records[i].raw.dump());
    }
}

TEST(StreamedListAnswer, RefusesWhatThePlainParseRefuses) {
    const char* const texts[] = {
        "", "[", R"({"data": [{"ip": "a"},)", R"([{"ip": "a"}] trailing)", "{'a': 1}", R"({"data": [1, 2,]})"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(Json::parse(text, nullptr, false).is_discarded());
        CollectingSink sink;
        ItemCounts counts{};
        Json streamed;
        EXPECT_FALSE(parse_list_answer(text, streamed, sink, counts));
    }
    // nlohmann would stop at the NUL and take the list for the whole answer.
    CollectingSink sink;
    ItemCounts counts{};
    Json streamed;
    static constexpr char kWithNul[] = "{\"data\": []}\0garbage";
    EXPECT_FALSE(parse_list_answer(std::string_view(kWithNul, sizeof kWithNul - 1), streamed, sink, counts));
}

// The same limit as the check made before the plain parse, inside items
// and out.
TEST(StreamedListAnswer, RefusesNestingBeyondTheLimit) {
    const auto nested = [](std::size_t depth, const std::string& inside) {
        return std::string(depth, '[') + inside + std::string(depth, ']');
    };
    const std::string texts[] = {
        nested(korvane::kMaxJsonNesting, ""),
        nested(korvane::kMaxJsonNesting + 1, ""),
        "[" + nested(korvane::kMaxJsonNesting - 2, "{}") + "]",
        "[" + nested(korvane::kMaxJsonNesting - 1, "{}") + "]",
        R"({"data": [{"ip": )" + nested(korvane::kMaxJsonNesting - 3, "1") + "}]}",
        R"({"data": [{"ip": )" + nested(korvane::kMaxJsonNesting - 2, "1") + "}]}",
    };
    for (const std::string& text : texts) {
        CollectingSink sink;
        ItemCounts counts{};
        Json streamed;
        EXPECT_EQ(parse_list_answer(text, streamed, sink, counts), !korvane::json_nesting_exceeds(text))
            << text.size();
    }
}

}  // namespace
}  // namespace korvane_client
