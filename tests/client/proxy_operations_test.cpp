/*
 * Checks list_proxies, rotate_proxy and status_proxy against a local service that plays the remote
 * API. Each case builds a fresh ClientAgainstService, sets up the arguments or the service's
 * answer, makes the call, and compares what the service received or what the client returned or
 * threw. Json values are compared as dumped text, so a number has to keep its digits and not just
 * its value. Failures fall into two families, KorvaneError and exceptions outside it, and the
 * handlers here rely on the two staying apart.
 */
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "client/korvane_client.h"
#include "client/operation_errors.h"
#include "tests/client/client_test_support.h"
#include "tools/local_service/local_service.h"

namespace korvane_client {
namespace {

using korvane::local_service::Answer;
using korvane::testing::ClientAgainstService;

// Handlers tell these failures apart by type. If either class came to derive from KorvaneError,
// code that catches KorvaneError would take it for a failure of the API, so the build stops here
// instead. Both still have to be reachable through std::exception.
static_assert(!std::is_base_of_v<KorvaneError, WholeNumberError>);
static_assert(!std::is_base_of_v<KorvaneError, ProxyListShapeError>);
static_assert(std::is_base_of_v<std::exception, WholeNumberError>);
static_assert(std::is_base_of_v<std::exception, ProxyListShapeError>);

// The eight normalised members besides raw, in their order.
Json without_raw(const ProxyRecord& record) {
    // raw is left out because it is compared on its own, against the item as the service sent it.
    // Json keeps members in the order they were added and the caller compares dumped text, so the
    // order of these assignments has to match the order written in the expected records.
    Json members = Json::object();
    members["order_id"] = record.order_id;
    members["id"] = record.id;
    members["ip"] = record.ip;
    members["port"] = record.port;
    members["protocol"] = record.protocol;
    members["username"] = record.username;
    members["password"] = record.password;
    members["proxyType"] = record.proxyType;
    return members;
}

// Whether order_id is sent depends on its value and not on its type alone: null, zero, empty text
// and false all give the body {}, while 12 goes out as a number and "12" as text, with no
// conversion between them.
TEST(ListProxies, SendsTheOrderIdOnlyWhenFilled) {
    const struct {
        Json order_id;
        // Compared with the request body character for character, so the blank after the colon
        // counts too.
        const char* body;
    } cases[] = {
        {nullptr, "{}"},
        {0, "{}"},
        {"", "{}"},
        {false, "{}"},
        {12, R"({"order_id": 12})"},
        {"12", R"({"order_id": "12"})"},
        // As the configuration file held them: zero in another notation is
        // not filled, any other number goes out digit for digit.
        {korvane::number_from_text("0.0"), "{}"},
        {korvane::number_from_text("-0"), "{}"},
        {korvane::number_from_text("123456789012345678901234567890"),
         R"({"order_id": 123456789012345678901234567890})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(korvane::dump_one_line(c.order_id, false));
        // Built anew for each case, so that requests() holds just the one call under test and a
        // count of 1 is exact.
        ClientAgainstService call;
        call.client.order_id = c.order_id;
        call.client.list_proxies();
        const auto requests = call.service.requests();
        // requests[0] is read next, so an empty list has to end the test here rather than be
        // indexed.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].target, "/proxy/list");
        EXPECT_EQ(requests[0].body, c.body);
    }
}

// The ways list_proxies can end: with records, with a KorvaneError that carries the fixed shape
// text, or with a ProxyListShapeError, which is not a KorvaneError.
enum class Outcome { Records, ShapeError, OrdinaryFailure };

// Two stages are covered. First the list is found: an array is the list itself, and in an object
// the members data, list and proxies are tried, passing over empty, null or zero ones. Then the
// objects in that list become records and other values are skipped. Each field has its own
// fallback, such as host for ip, scheme and then "http" for protocol, and proxy_id and then
// order_id for id.
TEST(ListProxies, NormalisesEveryAnswerShapeAndFallbackChain) {
    // Expected when the answer as a whole is neither an array nor an object. A wrong type one
    // level down, as in {"data": 5}, ends in the other kind of failure.
    const char* const kShape = "Định dạng JSON không hợp lệ (không phải list / object).";
    // The row "numbers as written" shows the chains at work: id is 0.0 and so not filled, which
    // makes id take the 30 digits of order_id; username is -0, so user gives 2.50; proxyType is
    // 1.0, which is filled and wins over type. The last link is taken even when it is not filled:
    // with username absent and user 0, username becomes 0 and not null.
    const struct {
        const char* why;
        const char* answer;
        // A text or a filled object under data is no failure but yields no records, since nothing
        // in it is an item. A number or true under data cannot be walked through at all and gives
        // OrdinaryFailure.
        Outcome outcome;
        // For Records: the items expected as raw, then the other eight
        // members of each record.
        const char* raws;
        // Has to hold as many entries as raws, in the same order, because one index serves both.
        // Rows that expect a failure leave both columns empty, and they are not parsed then.
        const char* records;
    } cases[] = {
        // Answer shapes.
        {"empty array", "[]", Outcome::Records, "[]", "[]"},
        {"empty object", "{}", Outcome::Records, "[]", "[]"},
        {"object without list members", R"({"status": true, "count": 3})", Outcome::Records, "[]", "[]"},
        {"data empty, list filled", R"({"data": [], "list": [{"ip": "1.1.1.1", "port": 80}]})", Outcome::Records,
         R"([{"ip": "1.1.1.1", "port": 80}])",
         R"([{"order_id": null, "id": null, "ip": "1.1.1.1", "port": 80, "protocol": "http", "username": null,
              "password": null, "proxyType": 0}])"},
        {"proxies after empty data and list", R"({"data": null, "list": {}, "proxies": [{"host": "h"}]})",
         Outcome::Records, R"([{"host": "h"}])",
         R"([{"order_id": null, "id": null, "ip": "h", "port": null, "protocol": "http", "username": null,
              "password": null, "proxyType": 0}])"},
        {"data a filled object", R"({"data": {"a": {"ip": "1.1.1.1"}}})", Outcome::Records, "[]", "[]"},
        {"data a text", R"({"data": "abc"})", Outcome::Records, "[]", "[]"},
        {"objects among other values", R"([{"ip": "a"}, 7, "text", null, [], {"ip": "b"}])", Outcome::Records,
         R"([{"ip": "a"}, {"ip": "b"}])",
         R"([{"order_id": null, "id": null, "ip": "a", "port": null, "protocol": "http", "username": null,
              "password": null, "proxyType": 0},
             {"order_id": null, "id": null, "ip": "b", "port": null, "protocol": "http", "username": null,
              "password": null, "proxyType": 0}])"},
        {"a text answer", R"("proxies")", Outcome::ShapeError, "", ""},
        {"a number answer", "12", Outcome::ShapeError, "", ""},
        {"a null answer", "null", Outcome::ShapeError, "", ""},
        {"a true answer", "true", Outcome::ShapeError, "", ""},
        {"data a number", R"({"data": 5})", Outcome::OrdinaryFailure, "", ""},
        {"data true", R"({"data": true})", Outcome::OrdinaryFailure, "", ""},
        {"list a number after data zero", R"({"data": 0, "list": 3.5})", Outcome::OrdinaryFailure, "", ""},
        {"data a number in exponent form", R"({"data": 1e2})", Outcome::OrdinaryFailure, "", ""},
        {"data a number beyond 64 bits", R"({"data": 123456789012345678901234567890})", Outcome::OrdinaryFailure,
         "", ""},
        {"data -0 and 0.0 are not filled", R"({"data": -0, "list": 0.0, "proxies": [{"ip": "a"}]})",
         Outcome::Records, R"([{"ip": "a"}])",
         R"([{"order_id": null, "id": null, "ip": "a", "port": null, "protocol": "http", "username": null,
              "password": null, "proxyType": 0}])"},

        // Numbers keep the text the service wrote, and zero in any notation
        // is not filled.
        {"numbers as written",
         R"([{"order_id": 123456789012345678901234567890, "id": 0.0, "port": 1e2, "proxyType": 1.0,
              "type": 1, "username": -0, "user": 2.50}])",
         Outcome::Records,
         R"([{"order_id": 123456789012345678901234567890, "id": 0.0, "port": 1e2, "proxyType": 1.0,
              "type": 1, "username": -0, "user": 2.50}])",
         R"([{"order_id": 123456789012345678901234567890, "id": 123456789012345678901234567890, "ip": null,
              "port": 1e2, "protocol": "http", "username": 2.50, "password": null, "proxyType": 1.0}])"},
        {"proxyType zero as 0e0 falls through", R"([{"proxyType": 0e0, "proxy_type": 2}])", Outcome::Records,
         R"([{"proxyType": 0e0, "proxy_type": 2}])",
         R"([{"order_id": null, "id": null, "ip": null, "port": null, "protocol": "http", "username": null,
              "password": null, "proxyType": 2}])"},

        // Fallback chains, one item each.
        {"ip empty, host filled", R"([{"ip": "", "host": "h.example"}])", Outcome::Records,
         R"([{"ip": "", "host": "h.example"}])",
         R"([{"order_id": null, "id": null, "ip": "h.example", "port": null, "protocol": "http",
              "username": null, "password": null, "proxyType": 0}])"},
        {"ip empty, no host", R"([{"ip": ""}])", Outcome::Records, R"([{"ip": ""}])",
         R"([{"order_id": null, "id": null, "ip": null, "port": null, "protocol": "http", "username": null,
              "password": null, "proxyType": 0}])"},
        {"ip and host filled", R"([{"host": "h", "ip": "i"}])", Outcome::Records, R"([{"host": "h", "ip": "i"}])",
         R"([{"order_id": null, "id": null, "ip": "i", "port": null, "protocol": "http", "username": null,
              "password": null, "proxyType": 0}])"},
        {"proxyType zero, type text", R"([{"proxyType": 0, "type": "1"}])", Outcome::Records,
         R"([{"proxyType": 0, "type": "1"}])",
         R"([{"order_id": null, "id": null, "ip": null, "port": null, "protocol": "http", "username": null,
              "password": null, "proxyType": "1"}])"},
        {"proxy_type before type", R"([{"type": 3, "proxy_type": 2}])", Outcome::Records,
         R"([{"type": 3, "proxy_type": 2}])",
         R"([{"order_id": null, "id": null, "ip": null, "port": null, "protocol": "http", "username": null,
              "password": null, "proxyType": 2}])"},
        {"protocol empty, scheme filled", R"([{"protocol": "", "scheme": "socks5"}])", Outcome::Records,
         R"([{"protocol": "", "scheme": "socks5"}])",
         R"([{"order_id": null, "id": null, "ip": null, "port": null, "protocol": "socks5", "username": null,
              "password": null, "proxyType": 0}])"},
        {"id from order_id", R"([{"order_id": 7}])", Outcome::Records, R"([{"order_id": 7}])",
         R"([{"order_id": 7, "id": 7, "ip": null, "port": null, "protocol": "http", "username": null,
              "password": null, "proxyType": 0}])"},
        {"id from proxy_id", R"([{"order_id": 7, "proxy_id": 9}])", Outcome::Records,
         R"([{"order_id": 7, "proxy_id": 9}])",
         R"([{"order_id": 7, "id": 9, "ip": null, "port": null, "protocol": "http", "username": null,
              "password": null, "proxyType": 0}])"},
        {"id zero, nothing else", R"([{"id": 0}])", Outcome::Records, R"([{"id": 0}])",
         R"([{"order_id": null, "id": null, "ip": null, "port": null, "protocol": "http", "username": null,
              "password": null, "proxyType": 0}])"},
        {"order_id kept whatever it is", R"([{"order_id": "", "id": 0}])", Outcome::Records,
         R"([{"order_id": "", "id": 0}])",
         R"([{"order_id": "", "id": "", "ip": null, "port": null, "protocol": "http", "username": null,
              "password": null, "proxyType": 0}])"},
        {"username empty, user filled", R"([{"username": "", "user": "u1", "password": "", "pass": "p1"}])",
         Outcome::Records, R"([{"username": "", "user": "u1", "password": "", "pass": "p1"}])",
         R"([{"order_id": null, "id": null, "ip": null, "port": null, "protocol": "http", "username": "u1",
              "password": "p1", "proxyType": 0}])"},
        {"values keep their JSON type", R"([{"port": "8080", "password": "", "pass": "", "user": 0}])",
         Outcome::Records, R"([{"port": "8080", "password": "", "pass": "", "user": 0}])",
         R"([{"order_id": null, "id": null, "ip": null, "port": "8080", "protocol": "http", "username": 0,
              "password": "", "proxyType": 0}])"},
        {"a full item",
         R"({"status": true, "data": [{"order_id": 12, "id": 3, "ip": "10.0.0.2", "port": 31280,
            "protocol": "https", "username": "ku", "password": "kp", "proxyType": 1, "extra": [1]}]})",
         Outcome::Records,
         R"([{"order_id": 12, "id": 3, "ip": "10.0.0.2", "port": 31280, "protocol": "https", "username": "ku",
              "password": "kp", "proxyType": 1, "extra": [1]}])",
         R"([{"order_id": 12, "id": 3, "ip": "10.0.0.2", "port": 31280, "protocol": "https", "username": "ku",
              "password": "kp", "proxyType": 1}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ClientAgainstService call;
        // Has to come before list_proxies, which sends its request at once and reads whatever
        // answer is set by then.
        call.service.answer_with(Answer::json(c.answer));
        switch (c.outcome) {
        case Outcome::Records: {
            const std::vector<ProxyRecord> records = call.client.list_proxies();
            // The expected columns pass through the same parser and dumper as the answer, so the
            // line breaks in the literals make no difference, but the digits do: 1e2 stays 1e2 and
            // would not match 100.
            const Json raws = korvane::parse_json(c.raws);
            const Json expected = korvane::parse_json(c.records);
            // A wrong count returns from the whole test, so later rows are not run. Going on would
            // index raws and expected past their end or out of step with the records.
            ASSERT_EQ(records.size(), expected.size());
            for (std::size_t i = 0; i < records.size(); ++i) {
                // raw has to be the complete item, including members that no field uses, such as
                // "extra" in the full item, and members that lost to another in a fallback chain.
                EXPECT_EQ(korvane::dump_one_line(records[i].raw, false), korvane::dump_one_line(raws[i], false));
                EXPECT_EQ(korvane::dump_one_line(without_raw(records[i]), false),
                          korvane::dump_one_line(expected[i], false));
            }
            break;
        }
        case Outcome::ShapeError:
            // ADD_FAILURE only records the failure and does not throw, so it cannot end up in the
            // handler below. An exception of another type is not caught here and fails the test by
            // leaving its body.
            try {
                call.client.list_proxies();
                ADD_FAILURE() << "no failure";
            } catch (const KorvaneError& error) {
                EXPECT_STREQ(error.what(), kShape);
            }
            break;
        // Only the type is checked. Together with the static assertions at the top, this keeps the
        // failure out of the reach of a handler for KorvaneError.
        case Outcome::OrdinaryFailure: EXPECT_THROW(call.client.list_proxies(), ProxyListShapeError); break;
        }
    }
}

// This answer is an object without list members, which would otherwise give an empty result. The
// failure mark has to be seen first, and the service's own message has to arrive without the shape
// text or any prefix.
TEST(ListProxies, PassesFailuresOfTheRequestThroughUnchanged) {
    ClientAgainstService call;
    call.service.answer_with(Answer::json(R"({"success": false, "message": "Token hết hạn"})"));
    try {
        call.client.list_proxies();
        ADD_FAILURE() << "no failure";
    } catch (const KorvaneError& error) {
        EXPECT_STREQ(error.what(), "Token hết hạn");
    }
}

enum class Operation { Rotate, Status };
// Sent means exactly one request goes out. Missing is a KorvaneError for an argument that is not
// filled, and NotWholeNumber is a WholeNumberError for one that is filled but cannot be converted.
enum class Result { Sent, Missing, NotWholeNumber };

// The arguments go through two checks in a fixed order. Both must be filled first, so a null
// order_id beside the port "abc" is reported as missing and not as a bad number. Then order_id is
// converted before port, so "abc" with "xyz" names order_id. The number 0 is not filled, but the
// text "0" is, and it goes out as 0.
TEST(RotateAndStatus, CheckAndConvertTheirArgumentsBeforeSending) {
    const struct {
        Operation operation;
        // Conversion goes by value: 12.0 is sent as 12, 8.08e3 as 8080, and " 80 " as 80 without
        // its blanks. Refused are true, arrays, fractions and numbers too large for 64 bits.
        // 80.00000000000000000001 has to be refused as well, though a double would round it to 80,
        // so the check cannot go through a double.
        Json order_id;
        Json port;
        Result result;
        // A failure quotes the value as JSON, so the text "80.5" appears with its quotes and the
        // number 80.5 without them.
        const char* body_or_message;  // the body sent, or the failure's text
    } cases[] = {
        {Operation::Rotate, 0, 80, Result::Missing, "Thiếu order_id hoặc port để rotate."},
        {Operation::Rotate, "", 80, Result::Missing, "Thiếu order_id hoặc port để rotate."},
        {Operation::Rotate, 12, nullptr, Result::Missing, "Thiếu order_id hoặc port để rotate."},
        {Operation::Status, 12, 0, Result::Missing, "Thiếu order_id hoặc port để kiểm tra status."},
        {Operation::Status, nullptr, "abc", Result::Missing, "Thiếu order_id hoặc port để kiểm tra status."},
        {Operation::Rotate, "12", " 80 ", Result::Sent, R"({"order_id": 12, "port": 80})"},
        {Operation::Rotate, "0", "\t+0\n", Result::Sent, R"({"order_id": 0, "port": 0})"},
        {Operation::Status, 12, 8080, Result::Sent, R"({"order_id": 12, "port": 8080})"},
        {Operation::Status, "-7", 12.0, Result::Sent, R"({"order_id": -7, "port": 12})"},
        {Operation::Rotate, "12a", 80, Result::NotWholeNumber, "order_id không phải số nguyên: \"12a\""},
        {Operation::Rotate, "abc", "xyz", Result::NotWholeNumber, "order_id không phải số nguyên: \"abc\""},
        {Operation::Status, 12, "80.5", Result::NotWholeNumber, "port không phải số nguyên: \"80.5\""},
        {Operation::Status, 12, 80.5, Result::NotWholeNumber, "port không phải số nguyên: 80.5"},
        {Operation::Rotate, true, 80, Result::NotWholeNumber, "order_id không phải số nguyên: true"},
        {Operation::Rotate, "99999999999999999999", 80, Result::NotWholeNumber,
         "order_id không phải số nguyên: \"99999999999999999999\""},
        {Operation::Status, Json::array({1}), 80, Result::NotWholeNumber, "order_id không phải số nguyên: [1]"},
        // Numbers as an answer or the configuration file writes them.
        {Operation::Status, korvane::parse_json("12.0"), korvane::parse_json("8.08e3"), Result::Sent,
         R"({"order_id": 12, "port": 8080})"},
        {Operation::Rotate, korvane::parse_json("0.0"), 80, Result::Missing,
         "Thiếu order_id hoặc port để rotate."},
        {Operation::Status, 12, korvane::parse_json("-0"), Result::Missing,
         "Thiếu order_id hoặc port để kiểm tra status."},
        {Operation::Rotate, 12, korvane::parse_json("80.50"), Result::NotWholeNumber,
         "port không phải số nguyên: 80.50"},
        {Operation::Rotate, 12, korvane::parse_json("80.00000000000000000001"), Result::NotWholeNumber,
         "port không phải số nguyên: 80.00000000000000000001"},
        {Operation::Rotate, korvane::parse_json("123456789012345678901234567890"), 80, Result::NotWholeNumber,
         "order_id không phải số nguyên: 123456789012345678901234567890"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body_or_message);
        ClientAgainstService call;
        // Kept in a lambda so that the Sent case can make the call plainly, while each failing
        // case makes it inside a try block with its own handler.
        const auto run = [&] {
            return c.operation == Operation::Rotate ? call.client.rotate_proxy(c.order_id, c.port)
                                                    : call.client.status_proxy(c.order_id, c.port);
        };
        switch (c.result) {
        case Result::Sent: {
            run();
            const auto requests = call.service.requests();
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].target, c.operation == Operation::Rotate ? "/proxy/rotate" : "/proxy/status");
            EXPECT_EQ(requests[0].body, c.body_or_message);
            // Goes on with the next row and so skips the checks after the switch, which hold only
            // for calls refused before anything was sent.
            continue;
        }
        case Result::Missing:
            try {
                run();
                ADD_FAILURE() << "no failure";
            } catch (const KorvaneError& error) {
                EXPECT_STREQ(error.what(), c.body_or_message);
            }
            break;
        // Needs its own handler because WholeNumberError is not a KorvaneError. The wrong kind of
        // failure would pass by the handler and fail the test.
        case Result::NotWholeNumber:
            try {
                run();
                ADD_FAILURE() << "no failure";
            } catch (const WholeNumberError& error) {
                EXPECT_STREQ(error.what(), c.body_or_message);
            }
            break;
        }
        // A refused call must leave neither a request nor a log line, so both checks on the
        // arguments have to run before the request is logged.
        EXPECT_TRUE(call.service.requests().empty());
        EXPECT_TRUE(korvane::testing::client_log_lines().empty());
    }
}

// The two operations do not interpret an answer that is not marked as failed: an array, a text or
// a bare number comes back as it is.
TEST(RotateAndStatus, ReturnTheAnswerUnchanged) {
    // Written in the dumper's own layout, with one blank after each colon and comma, because the
    // result is compared with these literals as text. The 42.50 shows that a trailing zero
    // survives.
    const char* const answers[] = {R"({"live": true, "latency_ms": 42.50})", R"([1, "two", {"three": 3}])",
                                   R"("rotated")", "123456789012345678901234567890"};
    for (const char* text : answers) {
        SCOPED_TRACE(text);
        ClientAgainstService call;
        // Set once for both calls below, so the service has to repeat this answer for the second
        // request.
        call.service.answer_with(Answer::json(text));
        EXPECT_EQ(korvane::dump_one_line(call.client.status_proxy(12, 8080), false), text);
        EXPECT_EQ(korvane::dump_one_line(call.client.rotate_proxy("12", "8080"), false), text);
    }
}

}  // namespace
}  // namespace korvane_client
