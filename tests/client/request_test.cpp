#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/korvane_client.h"
#include "common/text.h"
#include "tests/client/client_test_support.h"
#include "tests/support/temp_program_dir.h"
#include "tools/local_service/local_service.h"

namespace korvane_client {
namespace {

using korvane::local_service::Answer;
using korvane::local_service::LocalService;
using korvane::local_service::Scheme;
using korvane::testing::client_log_lines;
using korvane::testing::ClientAgainstService;
using korvane::testing::expect_lines;
using korvane::testing::matches;
using korvane::testing::RefusingPort;
using namespace std::chrono_literals;
using namespace std::string_literals;

// The whole message of the KorvaneError that _post raises; fails the test
// when it raises something else or nothing.
std::string post_failure(KorvaneClient& client, const Json& payload = nullptr) {
    try {
        client._post("/proxy/list", payload);
    } catch (const KorvaneError& error) {
        // message() and not what(), because what() is a C string: for "a\0b" it would give just
        // "a", and the cases with a NUL could not be checked.
        return error.message();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "not a KorvaneError: " << error.what();
        // ADD_FAILURE records the failure and goes on, so the caller gets an empty text and still
        // runs its remaining checks.
        return {};
    }
    ADD_FAILURE() << "the call succeeded";
    return {};
}

// Takes lines by value, so a caller's vector stays as it was and can serve for another
// expectation.
std::vector<std::string> joined(std::vector<std::string> lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// The snippet line of a call that got an answer: after the three request
// lines, the guard's lines and the status line.
const std::size_t kSnippetLine = 4 + korvane::testing::guard_lines().size();

// How far the log got when the call failed. RequestLine is the first line alone, Exception is all
// the lines of the request and then one exception line, and Response is those lines followed by
// the row's response_lines.
enum class Logged { Nothing, RequestLine, Exception, Response };

struct FailureCase {
    const char* why;
    // Runs once the service is up and before the call, so it can use the service's port and
    // address, which are not known when the table is built.
    std::function<void(ClientAgainstService&)> arrange;
    std::string message;  // a trailing "*": a prefix
    Logged logged;
    std::vector<std::string> response_lines;  // after the request lines, for Logged::Response
    // Stays 0 for failures before or during the connection. An answer with a failing status still
    // means that one request arrived.
    std::size_t requests_received = 0;
};

TEST(Post, FailsAsTheFailureTableSays) {
    const RefusingPort refusing;
    const std::vector<FailureCase> cases = {
        {"no API base",
         [](auto& c) { c.client.api_base = ""; },
         "Chưa cấu hình API Base.",
         Logged::Nothing,
         {},
         0},
        {"no token",
         [](auto& c) { c.client.api_token = ""; },
         "Chưa cấu hình Authorization token.",
         Logged::RequestLine,
         {},
         0},
        {"connection refused",
         [&](auto& c) { c.client.api_base = "http://127.0.0.1:" + std::to_string(refusing.port()); },
         "Lỗi kết nối API: *",
         Logged::Exception,
         {},
         0},
        {"API base without a scheme",
         [](auto& c) { c.client.api_base = "127.0.0.1:" + std::to_string(c.service.port()); },
         "Lỗi kết nối API: Invalid URL '127.0.0.1:*",
         Logged::Exception,
         {},
         0},
        {"API base with another scheme",
         [](auto& c) { c.client.api_base = "ftp://127.0.0.1:" + std::to_string(c.service.port()); },
         "Lỗi kết nối API: Invalid URL 'ftp://*",
         Logged::Exception,
         {},
         0},
        {"status 201 with JSON",
         [](auto& c) { c.service.answer_with(Answer::json(R"({"ok": true})", 201)); },
         R"(API HTTP 201: {"ok": true})",
         Logged::Response,
         {"RESPONSE HTTP 201 Content-Type=application/json", R"(RESPONSE Body snippet: {"ok": true})"},
         1},
        // The service's own words are shown; the log keeps the whole body.
        {"status 401 with the service's msg",
         [](auto& c) {
             c.service.answer_with(Answer::json(R"({"success":false,"msg":"Token không hợp lệ."})", 401));
         },
         "API HTTP 401: Token không hợp lệ.",
         Logged::Response,
         {"RESPONSE HTTP 401 Content-Type=application/json",
          R"(RESPONSE Body snippet: {"success":false,"msg":"Token không hợp lệ."})"},
         1},
        {"status 429 with an empty msg and a numeric message",
         [](auto& c) { c.service.answer_with(Answer::json(R"({"msg": "", "message": 42})", 429)); },
         "API HTTP 429: 42",
         Logged::Response,
         {"RESPONSE HTTP 429 Content-Type=application/json",
          R"(RESPONSE Body snippet: {"msg": "", "message": 42})"},
         1},
        {"status 500 whose msg is no text: the body",
         [](auto& c) { c.service.answer_with(Answer::json(R"({"msg": {"code": 7}})", 500)); },
         R"(API HTTP 500: {"msg": {"code": 7}})",
         Logged::Response,
         {"RESPONSE HTTP 500 Content-Type=application/json", R"(RESPONSE Body snippet: {"msg": {"code": 7}})"},
         1},
        {"status 500 with a page",
         [](auto& c) { c.service.answer_with(Answer::text("<h1>Lỗi</h1>", "text/html; charset=utf-8", 500)); },
         "API HTTP 500: <h1>Lỗi</h1>",
         Logged::Response,
         {"RESPONSE HTTP 500 Content-Type=text/html; charset=utf-8", "RESPONSE Body snippet: <h1>Lỗi</h1>"},
         1},
        // The text of a failure goes on past a NUL, which what() cannot show.
        {"status 500 with a NUL in the body",
         [](auto& c) { c.service.answer_with(Answer::text("a\0b"s, "text/plain", 500)); },
         "API HTTP 500: a\0b"s,
         Logged::Response,
         {"RESPONSE HTTP 500 Content-Type=text/plain", "RESPONSE Body snippet: a\0b"s},
         1},
        {"a NUL in the failure message of the answer",
         [](auto& c) { c.service.answer_with(Answer::json(R"({"status": false, "msg": "x\u0000y"})")); },
         "x\0y"s,
         Logged::Response,
         {"RESPONSE HTTP 200 Content-Type=application/json",
          R"(RESPONSE Body snippet: {"status": false, "msg": "x\u0000y"})"},
         1},
        {"redirect not followed",
         [](auto& c) {
             Answer answer = Answer::json(R"({"moved": 1})", 302);
             answer.headers.emplace_back("Location", c.service.base_url() + "/elsewhere");
             c.service.answer_with(answer);
         },
         R"(API HTTP 302: {"moved": 1})",
         Logged::Response,
         {"RESPONSE HTTP 302 Content-Type=application/json", R"(RESPONSE Body snippet: {"moved": 1})"},
         1},
        {"HTML with 200",
         [](auto& c) { c.service.answer_with(Answer::text("<html>ok</html>", "text/html")); },
         "API trả về không phải JSON.",
         Logged::Response,
         {"RESPONSE HTTP 200 Content-Type=text/html", "RESPONSE Body snippet: <html>ok</html>"},
         1},
        {"empty body with 200",
         [](auto& c) { c.service.answer_with(Answer::json("")); },
         "API trả về không phải JSON.",
         Logged::Response,
         {"RESPONSE HTTP 200 Content-Type=application/json", "RESPONSE Body snippet: "},
         1},
        {"no Content-Type at all",
         [](auto& c) {
             Answer answer;
             answer.body = "plain";
             c.service.answer_with(answer);
         },
         "API trả về không phải JSON.",
         Logged::Response,
         {"RESPONSE HTTP 200 Content-Type=", "RESPONSE Body snippet: plain"},
         1},
        {"status false, empty msg, a message",
         [](auto& c) {
             c.service.answer_with(Answer::json(R"({"status": false, "msg": "", "message": "Sai token"})"));
         },
         "Sai token",
         Logged::Response,
         {"RESPONSE HTTP 200 Content-Type=application/json",
          R"(RESPONSE Body snippet: {"status": false, "msg": "", "message": "Sai token"})"},
         1},
        {"status \"FALSE\" without a message",
         [](auto& c) { c.service.answer_with(Answer::json(R"({"status": "FALSE", "data": []})")); },
         "API trả về lỗi.",
         Logged::Response,
         {"RESPONSE HTTP 200 Content-Type=application/json",
          R"(RESPONSE Body snippet: {"status": "FALSE", "data": []})"},
         1},
        {"success false beside status true",
         [](auto& c) {
             c.service.answer_with(Answer::json(R"({"status": true, "success": "fAlSe", "msg": "Hết hạn"})"));
         },
         "Hết hạn",
         Logged::Response,
         {"RESPONSE HTTP 200 Content-Type=application/json",
          R"(RESPONSE Body snippet: {"status": true, "success": "fAlSe", "msg": "Hết hạn"})"},
         1},
        {"a number as msg",
         [](auto& c) { c.service.answer_with(Answer::json(R"({"success": false, "msg": 42})")); },
         "42",
         Logged::Response,
         {"RESPONSE HTTP 200 Content-Type=application/json",
          R"(RESPONSE Body snippet: {"success": false, "msg": 42})"},
         1},
        {"an object as message",
         [](auto& c) {
             c.service.answer_with(Answer::json(R"({"status": false, "msg": null, "message": {"code": 7}})"));
         },
         R"({"code": 7})",
         Logged::Response,
         {"RESPONSE HTTP 200 Content-Type=application/json",
          R"(RESPONSE Body snippet: {"status": false, "msg": null, "message": {"code": 7}})"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ClientAgainstService call;
        c.arrange(call);
        const std::string message = post_failure(call.client);
        EXPECT_TRUE(matches(message, c.message)) << message;

        const std::vector<std::string> exchange = call.exchange_lines("/proxy/list");
        std::vector<std::string> expected;
        switch (c.logged) {
        case Logged::Nothing: break;
        case Logged::RequestLine: expected = {"REQUEST POST " + call.client.api_base + "/proxy/list"}; break;
        case Logged::Exception:
            expected = exchange;
            expected[0] = "REQUEST POST " + call.client.api_base + "/proxy/list";
            expected.emplace_back("EXCEPTION (request): *");
            break;
        case Logged::Response: expected = joined(exchange, c.response_lines); break;
        }
        expect_lines(client_log_lines(), expected);
        EXPECT_EQ(call.service.requests().size(), c.requests_received);
    }
}

// Not under Wine: its Schannel accepts a self-signed certificate that
// Windows refuses (the stage leaves this test out by name).
TEST(Post, RefusesAServiceWhoseCertificateIsNotTrusted) {
    // A second service beside the one inside call. That one gets no request here; call supplies
    // the client, the log and the expected request lines.
    LocalService https(Scheme::Https);
    ClientAgainstService call;
    call.client.api_base = https.base_url();
    const std::string message = post_failure(call.client);
    EXPECT_TRUE(message.starts_with("Lỗi kết nối API: ")) << message;
    std::vector<std::string> expected = call.exchange_lines("/proxy/list");
    // exchange_lines writes the address of call's own service, so the first line is replaced with
    // the HTTPS address the client really used.
    expected[0] = "REQUEST POST " + https.base_url() + "/proxy/list";
    expected.emplace_back("EXCEPTION (request): *");
    expect_lines(client_log_lines(), expected);
    EXPECT_TRUE(https.requests().empty()) << "no request may pass an unverified TLS handshake";
}

// These answers lie just outside the marks for a failure. Zero, null, empty text, "0", "no" and "
// false " with its blanks are not false, and neither a mark inside an array nor a bare false as
// the whole answer is looked at.
TEST(Post, ReturnsEveryAnswerNotMarkedFailedUnchanged) {
    const char* const answers[] = {
        R"({"status": 0, "msg": "x"})",
        R"({"status": null, "success": null})",
        R"({"status": "0"})",
        R"({"status": ""})",
        R"({"status": " false "})",
        R"({"status": "no", "z": 1, "a": 2})",
        R"({"success": true, "status": true, "data": [1, 2.5, "3"]})",
        R"({"status": 0.0, "n": [-0, 1e2, 123456789012345678901234567890]})",
        R"([{"status": false, "msg": "in an array"}])",
        R"("false")",
        R"(12)",
        R"(false)",
        R"(null)",
    };
    for (const char* text : answers) {
        SCOPED_TRACE(text);
        ClientAgainstService call;
        call.service.answer_with(Answer::json(text));
        const Json answer = call.client._post("/proxy/list");
        // Compares by value. The text comparison after it is stricter and also covers the order of
        // the members, so "z" has to stay before "a".
        EXPECT_EQ(answer, korvane::parse_json(text));
        // Numbers come back with the digits the service wrote.
        EXPECT_EQ(korvane::dump_one_line(answer, false), text);
    }
}

TEST(Post, LogsOneSuccessfulCallLineByLine) {
    ClientAgainstService call;
    call.service.answer_with(Answer::json(R"({"status": true, "data": [{"ip": "127.0.0.1", "port": 8080}]})"));
    Json payload = Json::object();
    payload["order_id"] = 12;
    call.client._post("/proxy/list", payload);
    expect_lines(
        client_log_lines(),
        joined(call.exchange_lines("/proxy/list", R"({"order_id": 12})"),
               {"RESPONSE HTTP 200 Content-Type=application/json",
                R"(RESPONSE Body snippet: {"status": true, "data": [{"ip": "127.0.0.1", "port": 8080}]})"}));
    // Checks the helper itself against a line written out by hand, because the expectation above
    // is built from that helper.
    EXPECT_EQ(call.exchange_lines("/proxy/list", R"({"order_id": 12})")[0],
              "REQUEST POST " + call.service.base_url() + "/proxy/list");
}

// The request and the log are checked side by side: the service has to receive token and cookie
// whole, while the log shows six characters of the token and nothing of the cookie.
TEST(Post, SendsTheHeadersInOrderWithTheTokenAsStored) {
    for (const bool with_cookie : {false, true}) {
        SCOPED_TRACE(with_cookie ? "with a cookie" : "without a cookie");
        ClientAgainstService call;
        if (with_cookie) call.client.cookie = "sid=abc; theme=dark";
        call.client._post("/proxy/list");

        const auto requests = call.service.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].target, "/proxy/list");
        // Keeps just the three headers the client sets itself, so those added by the transport do
        // not matter. Names are lowered only for the test of membership and are stored as
        // received, so their spelling and order are checked too.
        std::vector<std::pair<std::string, std::string>> ours;
        for (const auto& [name, value] : requests[0].headers) {
            const std::string lower = korvane::ascii_lower(name);
            if (lower == "content-type" || lower == "authorization" || lower == "cookie") {
                ours.emplace_back(name, value);
            }
        }
        std::vector<std::pair<std::string, std::string>> expected = {
            {"Content-Type", "application/json"}, {"Authorization", ClientAgainstService::kToken}};
        if (with_cookie) expected.emplace_back("Cookie", "sid=abc; theme=dark");
        EXPECT_EQ(ours, expected);

        // Index 1 is the line after the request line. at() throws if the log is shorter, which
        // fails the test instead of reading past the end.
        const std::string headers_line = client_log_lines().at(1);
        EXPECT_EQ(headers_line, with_cookie ? "Headers: {'Content-Type': 'application/json', 'Authorization': "
                                              "'tok_12...(hidden)', 'Cookie': '****(cookie)'}"
                                            : "Headers: {'Content-Type': 'application/json', 'Authorization': "
                                              "'tok_12...(hidden)'}");
    }
}

// Three calls on one client: the first receives the Set-Cookie header, the second shows that it
// was not kept, and the third shows that a configured cookie goes out without the service's one
// beside it.
TEST(Post, SendsOnlyTheConfiguredCookieNeverOneTheServiceSet) {
    ClientAgainstService call;
    Answer answer = Answer::json("{}");
    answer.headers.emplace_back("Set-Cookie", "session=from-server; Path=/");
    call.service.answer_with(answer);
    call.client._post("/proxy/list");
    call.client._post("/proxy/list");
    call.client.cookie = "mine=1";
    call.client._post("/proxy/list");

    const auto requests = call.service.requests();
    // Requests are listed in the order they arrived, so index 1 is the second call and index 2 the
    // one made with the configured cookie.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[1].header("Cookie").has_value());
    EXPECT_EQ(requests[2].header("Cookie"), "mine=1");
}

TEST(Post, SendsThePayloadAsCompactJsonWithNonAsciiEscaped) {
    struct Case {
        const char* why;
        Json payload;
        const char* body;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"absent payload", nullptr, "{}", "Payload: {}"},
        {"empty object", Json::object(), "{}", "Payload: {}"},
        {"members in order", Json::parse(R"({"order_id": 12, "port": 8080})"), R"({"order_id": 12, "port": 8080})",
         R"(Payload: {"order_id": 12, "port": 8080})"},
        {"non-ASCII text", Json::parse(R"({"ghi_chú": "Việt 😀", "n": [1, null]})"),
         R"({"ghi_ch\u00fa": "Vi\u1ec7t \ud83d\ude00", "n": [1, null]})",
         R"(Payload: {"ghi_chú": "Việt 😀", "n": [1, null]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ClientAgainstService call;
        call.client._post("/proxy/list", c.payload);
        const auto requests = call.service.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].body, c.body);
        // Counts the bytes of the escaped body and not the characters of the original text.
        EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(std::string(c.body).size()));
        // Index 2 is the payload line, after the request and headers lines.
        EXPECT_EQ(client_log_lines().at(2), c.logged);
    }
}

// Slashes at the end of the base are dropped before the path is added, and the rest of the base
// stays: "/api//" becomes "/api", and the target is /api/proxy/status.
TEST(Post, PutsExactlyOneSlashBetweenApiBaseAndPath) {
    const struct {
        const char* suffix;
        const char* target;
    } cases[] = {
        {"", "/proxy/status"}, {"/", "/proxy/status"}, {"///", "/proxy/status"}, {"/api//", "/api/proxy/status"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suffix);
        ClientAgainstService call;
        call.client.api_base = call.service.base_url() + c.suffix;
        call.client._post("/proxy/status");
        ASSERT_EQ(call.service.requests().size(), 1u);
        EXPECT_EQ(call.service.requests()[0].target, c.target);
        // find_last_not_of gives the index of the last character that is not a slash, and adding 1
        // turns it into the length to keep. The slashes after "http:" are not touched, since the
        // host follows them.
        const std::string base = call.client.api_base.substr(0, call.client.api_base.find_last_not_of('/') + 1);
        EXPECT_EQ(client_log_lines().at(0), "REQUEST POST " + base + "/proxy/status");
    }
}

TEST(Post, EndsInATimeOutOrFailureWhenTheServiceMisbehaves) {
    struct Case {
        const char* why;
        Answer answer;
    };
    std::vector<Case> cases;
    {
        Answer silent = Answer::json("{}");
        silent.delay = 1h;  // cut short when the service stops
        cases.push_back({"silent before the answer", silent});
        Answer stalls = Answer::json(R"({"data": [1, 2, 3]})");
        // The body is 19 characters long, so a break at 5 leaves it incomplete.
        stalls.break_at = 5;
        stalls.pause = 1h;
        cases.push_back({"stalls inside the body", stalls});
        Answer closes = Answer::json(R"({"data": [1, 2, 3]})");
        closes.break_at = 5;
        closes.close_at_break = true;
        cases.push_back({"closes inside the body", closes});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ClientAgainstService call;
        // Far below the one-hour pauses, so the time limit ends the first two cases. The third
        // ends when the service closes the connection.
        call.client.set_request_timeout(500ms);
        call.service.answer_with(c.answer);
        const std::string message = post_failure(call.client);
        EXPECT_TRUE(message.starts_with("Lỗi kết nối API: ")) << message;
        // There is no RESPONSE line even when the answer broke off inside its body, so a status is
        // logged only after the body has arrived whole.
        expect_lines(client_log_lines(), joined(call.exchange_lines("/proxy/list"), {"EXCEPTION (request): *"}));
    }
}

TEST(Post, SnippetTurnsEachCarriageReturnAndLineFeedIntoOneBlank) {
    ClientAgainstService call;
    call.service.answer_with(Answer::json("{\r\n  \"a\": \"x\",\r\"b\": 1\n}\r\n"));
    EXPECT_EQ(call.client._post("/proxy/list"), Json::parse(R"({"a": "x", "b": 1})"));
    // CR and LF are replaced one by one and not as a pair. The first line break gives two blanks,
    // which with the two of the indentation make four, and the final CR LF leaves two blanks at
    // the end.
    EXPECT_EQ(client_log_lines().at(kSnippetLine), "RESPONSE Body snippet: {    \"a\": \"x\", \"b\": 1 }  ");
}

// Masking has to come before the cut. The other way round, a password that crosses the limit would
// lose its closing quote, and its first characters would stay readable.
TEST(Post, SnippetIsTheFirstThousandCharactersAfterMasking) {
    // 5000 characters, most of them two bytes long: the cut counts characters.
    std::string long_text = "[\"";
    // 4996 characters plus the two at each end make 5000.
    for (int i = 0; i < 4996; ++i) long_text += "ệ";
    long_text += "\"]";
    // A password that begins before the cut and ends after it is masked whole.
    const std::string secret(200, 'S');
    // The opening takes 9 characters, the padding 970 and the text up to the password's value 16,
    // so the secret begins after 995 characters and runs on to 1195, across the cut at 1000.
    const std::string straddling = R"({"pad": ")" + std::string(970, 'x') + R"(", "password": ")" + secret +
                                   R"(", "tail": ")" + std::string(3000, 'y') + R"("})";

    for (const std::string& body : {long_text, straddling}) {
        ClientAgainstService call;
        call.service.answer_with(Answer::json(body, 400));
        const std::string message = post_failure(call.client);

        std::string expected;
        if (body == long_text) {
            expected = "[\"";
            // The opening bracket and quote use up 2 of the 1000 characters, which leaves 998.
            for (int i = 0; i < 998; ++i) expected += "ệ";
        } else {
            // The four stars fill the places after 995, so the cut falls right behind them at 999
            // or beyond, and the tail does not appear. substr counts bytes, which is the same as
            // characters here because this text is plain ASCII.
            expected = (R"({"pad": ")" + std::string(970, 'x') + R"(", "password": "****", "tail": ")" +
                        std::string(3000, 'y'))
                           .substr(0, 1000);
        }
        EXPECT_EQ(korvane::character_count(expected), 1000u);
        EXPECT_EQ(client_log_lines().at(kSnippetLine), "RESPONSE Body snippet: " + expected);
        EXPECT_EQ(message, "API HTTP 400: " + expected);
        // Searches the whole log file and not just the snippet line. Four letters are enough to
        // notice the five that a cut before masking would leave.
        EXPECT_EQ(korvane::testing::read_file(LOG_FILE()).find("SSSS"), std::string::npos);
    }
}

// Text values of password and pass are masked wherever they are nested, and the spacing around the
// colon is kept. The number 1234 and the member "Password" with a capital stay as they are, and
// the value returned to the caller is not masked at all.
TEST(Post, MasksPasswordsAtAnyDepthInTheLogButReturnsThemWhole) {
    const std::string body = R"({"data": [{"ip": "10.0.0.1", "password": "s3cret-A", )"
                             R"("nested": {"pass" : "s3cret-B", "password": 1234}}],)"
                             R"( "pass":"s3cret-C", "Password": "shown"})";
    const std::string masked =
        R"({"data": [{"ip": "10.0.0.1", "password": "****", "nested": {"pass" : "****", "password": 1234}}],)"
        R"( "pass":"****", "Password": "shown"})";

    ClientAgainstService call;
    call.service.answer_with(Answer::json(body));
    const Json answer = call.client._post("/proxy/list");
    EXPECT_EQ(answer, Json::parse(body));
    EXPECT_EQ(answer["data"][0]["password"], "s3cret-A");
    EXPECT_EQ(client_log_lines().at(kSnippetLine), "RESPONSE Body snippet: " + masked);

    // The second round takes the failing path: a status of 503 puts the body into the failure's
    // message, which has to carry the same masked text as the log.
    call.service.answer_with(Answer::json(body, 503));
    EXPECT_EQ(post_failure(call.client), "API HTTP 503: " + masked);
    // The file covers both calls by now, so this one search checks the successful and the failed
    // exchange together.
    EXPECT_EQ(korvane::testing::read_file(LOG_FILE()).find("s3cret"), std::string::npos);
}

TEST(Post, RefusesHeaderValuesThatCouldInjectHeadersAndSendsNothing) {
    const struct {
        const char* why;
        // A std::string, because one token contains a NUL. That row passes the length 11, which is
        // 9 characters, the NUL and the X; without it the token would end before the NUL.
        std::string token;
        // Held as Json so that values which are not text can be tried. A number or true is refused
        // like a text with a line break and is not turned into text.
        Json cookie;
    } cases[] = {
        {"CR LF in the token", "tok_12345\r\nX-Injected: 1", nullptr},
        {"LF in the token", "tok_12345\nX-Injected: 1", nullptr},
        {"NUL in the token", std::string("tok_12345\0X", 11), nullptr},
        {"CR LF in the cookie", ClientAgainstService::kToken, "a=1\r\nX-Injected: 1"},
        {"a number as cookie", ClientAgainstService::kToken, 12345},
        {"a number kept as its text as cookie", ClientAgainstService::kToken, korvane::number_from_text("1.50")},
        {"true as cookie", ClientAgainstService::kToken, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ClientAgainstService call;
        call.client.api_token = c.token;
        call.client.cookie = c.cookie;
        const std::string message = post_failure(call.client);
        EXPECT_TRUE(message.starts_with("Lỗi kết nối API: Invalid header value for ")) << message;
        EXPECT_EQ(message.find("binary"), std::string::npos) << message;
        EXPECT_TRUE(call.service.requests().empty());
        const auto lines = client_log_lines();
        // The request, headers and payload lines and the guard's lines come first, so the values
        // are refused after those have been logged and before anything is sent.
        const std::size_t exception_line = 3 + korvane::testing::guard_lines().size();
        ASSERT_EQ(lines.size(), exception_line + 1);
        EXPECT_TRUE(lines[exception_line].starts_with("EXCEPTION (request): Invalid header value for "))
            << lines[exception_line];
        // The part of the value behind the line break must not reach the log either, neither
        // through the headers line nor through the exception line.
        EXPECT_EQ(korvane::testing::read_file(LOG_FILE()).find("X-Injected"), std::string::npos);
    }
}

// A token of six characters or fewer shows none of them, since six would be all of "abcdef". The
// six are counted as characters and not bytes, as the Vietnamese token shows, and they are cut
// before escaping, so a backslash counts once though it is printed twice.
TEST(Post, ShowsOnlyTheFirstSixCharactersOfALongerToken) {
    const struct {
        std::string token;
        // The value is quoted as Python's repr would do it: single quotes as a rule, double quotes
        // when the text contains a single one, and \x01 for a control character. That token's
        // literal is split because a hex escape would otherwise take in the letters b to f after
        // it.
        const char* shown;
    } cases[] = {
        {"abc", "'...(hidden)'"},
        {"abcdef", "'...(hidden)'"},
        {"abcdefg", "'abcdef...(hidden)'"},
        {"ĐặcBiệtToken", "'ĐặcBiệ...(hidden)'"},
        {"ab'cdefgh", "\"ab'cde...(hidden)\""},
        {"a\\bcdefgh", "'a\\\\bcde...(hidden)'"},
        {"a\x01"
         "bcdefgh",
         "'a\\x01bcde...(hidden)'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        ClientAgainstService call;
        call.client.api_token = c.token;
        call.client._post("/proxy/list");
        EXPECT_EQ(client_log_lines().at(1),
                  std::string("Headers: {'Content-Type': 'application/json', 'Authorization': ") + c.shown + "}");
        ASSERT_EQ(call.service.requests().size(), 1u);
        // Hiding applies to the log alone: the service has to receive the token unchanged, control
        // character included.
        EXPECT_EQ(call.service.requests()[0].header("Authorization"), c.token);
    }
}

// Not under Wine either: its Schannel fails to verify against a CA file.
TEST(Post, SucceedsOverHttpsWhenTheServiceCertificateIsTrusted) {
    ClientAgainstService call(Scheme::Https);
    const auto ca_file = call.dir.file("service-ca.pem");
    // The certificate is written out before the client is given the path, and the path is set
    // before the call, so the service's certificate can be verified during the handshake.
    korvane::testing::write_file(ca_file, call.service.certificate_pem());
    call.client.set_ca_file(ca_file);
    call.service.answer_with(Answer::json(R"({"status": true, "data": []})"));

    EXPECT_EQ(call.client._post("/proxy/list"), Json::parse(R"({"status": true, "data": []})"));
    const auto requests = call.service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), ClientAgainstService::kToken);
    EXPECT_EQ(requests[0].body, "{}");
}

}  // namespace
}  // namespace korvane_client
