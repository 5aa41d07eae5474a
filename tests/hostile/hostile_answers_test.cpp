// Hostile answers from the service: huge, deeply nested, broken or cut off.
// Each call ends in one clear failure text or a correct result, never in a
// crash, a hang beyond the time-out, or memory that grows without bound.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/answer_reading.h"
#include "client/korvane_client.h"
#include "common/text.h"
#include "tests/client/client_test_support.h"
#include "tests/support/temp_program_dir.h"
#include "tools/local_service/local_service.h"

namespace korvane_client {
namespace {

using korvane::local_service::Answer;
using korvane::testing::ClientAgainstService;
using korvane::testing::read_file;
using namespace std::chrono_literals;

// Depth 2 gives "[[]]". The text takes two bytes a level, so 100,000 levels need only 200,000
// bytes: it is the depth that strains a reader, not the size.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The failure text of one list call; fails the test on success or on a
// failure of another kind.
std::string list_failure(KorvaneClient& client) {
    try {
        // A call that returns falls out of the try block to the failure at the end.
        client.list_proxies();
    } catch (const KorvaneError& error) {
        return error.what();
    } catch (const std::exception& error) {
        // ADD_FAILURE records the failure and carries on, so the helper can still return a value;
        // the empty text then fails the caller's own checks too.
        ADD_FAILURE() << "not a KorvaneError: " << error.what();
        return {};
    }
    ADD_FAILURE() << "the call succeeded";
    return {};
}

// One clear text: a single line of valid UTF-8, short enough for the status
// line (the snippet is cut at 1000 characters).
void expect_one_clear_text(const std::string& text) {
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text.substr(0, 200);
    EXPECT_TRUE(korvane::is_valid_utf8(text));
    // Counted in characters, not bytes, as the snippet is: 1000 for the snippet and 100 for the
    // words before it.
    EXPECT_LE(korvane::character_count(text), 1100u) << text.substr(0, 200);
}

// The client log stays small whatever the answer: the body only ever
// reaches it as a 1000-character snippet.
void expect_small_log(const ClientAgainstService& setup) {
    const std::string log = read_file(setup.dir.file("korvane_client.log"));
    // A single 10 MB body written out in full would exceed this limit 640 times over.
    EXPECT_LT(log.size(), 16u * 1024u);
    EXPECT_TRUE(korvane::is_valid_utf8(log));
}

// GoogleTest builds a new fixture for each test, so an answer or time-out set in one does not
// reach the next.
class HostileAnswers : public ::testing::Test {
protected:
    // A hang guard only: every answer here ends by its own failure or
    // result, however long a busy machine takes to send 64 MB.
    void SetUp() override { setup.client.set_request_timeout(60s); }
    ClientAgainstService setup;
};

struct FailureCase {
    const char* name;
    Answer answer;
    std::string expected;  // the whole text, or a prefix when it ends in "*"
};

// Sends the body only up to at. With close the connection ends there; without it the service stays
// silent for pause, which is why only that use passes one.
Answer with_break(std::string body, std::size_t at, bool close, std::chrono::milliseconds pause = 0ms) {
    Answer answer = Answer::json(std::move(body));
    answer.break_at = at;
    answer.close_at_break = close;
    answer.pause = pause;
    return answer;
}

// The bytes stand for the whole reply, status line and headers included, so a reply need not be
// HTTP at all.
Answer raw(std::string bytes) {
    Answer answer;
    answer.raw = std::move(bytes);
    return answer;
}

TEST_F(HostileAnswers, EachBrokenAnswerEndsInOneClearFailure) {
    const std::string ten_megabyte_line = R"({"data": ")" + std::string(10u << 20, 'x') + R"("})";
    // Texts with a NUL byte give their length, because a string made from a bare literal would end
    // at the first NUL: 12 bytes of JSON, the NUL and "tail" make 17. A failing status is reported
    // before the body's form matters, so 999 with the valid JSON "{}" is still a failure.
    const std::vector<FailureCase> cases = {
        {"nested 100,000 levels deep", Answer::json(nested_arrays(100000)), "API trả về không phải JSON."},
        {"deep nesting inside an item",
         Answer::json(R"({"data": [{"ip": "1.2.3.4", "port": 80, "x": )" + nested_arrays(100000) + "}]}"),
         "API trả về không phải JSON."},
        {"one level beyond the limit", Answer::json(nested_arrays(513)), "API trả về không phải JSON."},
        {"a NUL byte after the JSON", Answer::json(std::string("{\"data\": []}\0tail", 17)),
         "API trả về không phải JSON."},
        {"a NUL byte inside a string", Answer::json(std::string("[{\"ip\": \"1.2\0.3.4\"}]", 20)),
         "API trả về không phải JSON."},
        {"NUL bytes in a failed answer", Answer::json(std::string("oops\0\0\0", 7), 500), "API HTTP 500: oops*"},
        {"a 10 MB single line in a failed answer", Answer::json(ten_megabyte_line, 503),
         "API HTTP 503: {\"data\": \"xxxxxxxx*"},
        {"closed in the middle of the body",
         with_break(R"({"data": [{"ip": "1.2.3.4", "port": 8080}]})", 12, true), "Lỗi kết nối API: *"},
        {"no HTTP at all", raw("SSH-2.0-OpenSSH_9.2\r\n"), "Lỗi kết nối API: *"},
        {"a header line of one megabyte",
         raw("HTTP/1.1 200 OK\r\nX-Big: " + std::string(1u << 20, 'h') + "\r\n\r\n{}"), "Lỗi kết nối API: *"},
        {"an endless header block",
         raw("HTTP/1.1 200 OK\r\n" +
             [] {
                 std::string lines;
                 // Each line has at most 13 bytes, yet together they come to about 1.3 MB. A limit
                 // on the length of one header line would not stop them; the block as a whole has
                 // to be bounded.
                 for (int i = 0; i < 100000; ++i) lines += "X-H" + std::to_string(i) + ": v\r\n";
                 return lines;
             }()),
         "Lỗi kết nối API: *"},
        {"an unknown status code", raw("HTTP/1.1 999 Whatever\r\nContent-Length: 2\r\n\r\n{}"),
         "API HTTP 999: {}"},
        {"an unknown charset on an HTML page",
         Answer::text("<html>\xff\xfe</html>", "text/html; charset=x-unknown-42"), "API trả về không phải JSON."},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The same client takes each answer in turn, so it also has to stay usable after every
        // failure.
        setup.service.answer_with(c.answer);
        const std::string text = list_failure(setup.client);
        expect_one_clear_text(text);
        // The star itself is cut off before comparing: "API HTTP 500: oops*" asks for a text that
        // starts with "API HTTP 500: oops".
        if (c.expected.ends_with('*')) {
            EXPECT_TRUE(text.starts_with(c.expected.substr(0, c.expected.size() - 1))) << text.substr(0, 200);
        } else {
            EXPECT_EQ(text, c.expected);
        }
    }
    // Read once after all the rows, so the limit holds for their log entries added together.
    expect_small_log(setup);
}

TEST_F(HostileAnswers, ASilenceInTheMiddleOfTheBodyEndsInTheTimeOut) {
    // Replaces the 60 s from SetUp, so the test ends soon while still waiting out a real time-out.
    setup.client.set_request_timeout(2s);
    // Silent far longer than the limit: cut short when the service stops.
    setup.service.answer_with(with_break(R"({"data": []})", 5, false, 1h));

    const std::string text = list_failure(setup.client);

    expect_one_clear_text(text);
    EXPECT_TRUE(text.starts_with("Lỗi kết nối API: Operation timed out")) << text;
    expect_small_log(setup);
}

TEST_F(HostileAnswers, AnAnswerBeyondTheCapFailsInTheTransport) {
    std::string body = R"({"data": [], "pad": ")";
    // The padding alone is as long as the cap, and the JSON around it adds 21 + 2 = 23 bytes. The
    // body is well formed, so its size is the only reason left for a failure.
    body.append(kMaxAnswerBytes, 'p');
    body += R"("})";
    setup.service.answer_with(Answer::json(std::move(body)));

    EXPECT_EQ(list_failure(setup.client), "Lỗi kết nối API: the answer is larger than 67108864 bytes");
    const std::string log = read_file(setup.dir.file("korvane_client.log"));
    // The log has to give the same reason as the exception, marked as a failure of the request and
    // not of the JSON.
    EXPECT_NE(log.find("] EXCEPTION (request): the answer is larger than 67108864 bytes"), std::string::npos);
    expect_small_log(setup);
}

TEST_F(HostileAnswers, FiftyMegabytesAreReadWhole) {
    // 50 << 20 is 52,428,800 bytes, below the cap of 67,108,864, so this answer has to arrive
    // uncut.
    const std::string note(50u << 20, 'n');
    setup.service.answer_with(Answer::json(
        R"({"data": [{"ip": "1.2.3.4", "port": 8080, "password": "pw-secret-1", "note": ")" + note + R"("}]})"));

    const std::vector<ProxyRecord> records = setup.client.list_proxies();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].ip, "1.2.3.4");
    EXPECT_EQ(records[0].password, "pw-secret-1");
    // Only the sizes are compared, so a mismatch does not print 50 MB; get_ref reads the string
    // without copying it.
    EXPECT_EQ(records[0].raw["note"].get_ref<const std::string&>().size(), note.size());
    const std::string log = read_file(setup.dir.file("korvane_client.log"));
    // The password stands before the long note and so falls within the logged snippet. Were it
    // behind the note, its absence from the log would show nothing about masking.
    EXPECT_NE(log.find(R"("password": "****")"), std::string::npos);
    EXPECT_EQ(log.find("pw-secret-1"), std::string::npos);
    expect_small_log(setup);
}

TEST_F(HostileAnswers, OddButReadableAnswersGiveTheRightRecords) {
    std::string ten_megabyte_list = R"({"data": [)";
    std::size_t items = 0;
    while (ten_megabyte_list.size() < (10u << 20)) {
        if (items > 0) ten_megabyte_list += ", ";
        ten_megabyte_list += R"({"ip": "10.0.)" + std::to_string(items % 256) + "." +
                             std::to_string(items / 256 % 256) + R"(", "port": )" +
                             std::to_string(1000 + items % 60000) + R"(, "password": "pw)" +
                             std::to_string(items) + R"("})";
        ++items;
    }
    ten_megabyte_list += "]}";

    struct Case {
        const char* name;
        Answer answer;
        std::size_t records;
        std::string first_password;
    };
    // Each invalid byte becomes a U+FFFD of its own, so ff fe turns into two. A NUL written as an
    // escape is valid JSON and stays in the password, unlike the raw NUL bytes refused above. The
    // last row has 510 arrays inside a list and an object, 512 levels in all, one fewer than the
    // 513 that fail.
    const std::vector<Case> cases = {
        {"a 10 MB single line", Answer::json(ten_megabyte_list), items, "pw0"},
        {"invalid UTF-8 inside strings",
         Answer::json(
             "[{\"ip\": \"1.2.3.4\", \"port\": 80, \"password\": \"p\xff\xfeq\", \"username\": \"u\xc3\"}]"),
         1, "p\xEF\xBF\xBD\xEF\xBF\xBDq"},
        {"an escaped NUL in a password",
         Answer::json(R"([{"ip": "1.2.3.4", "port": 80, "password": "a\u0000b"}])"), 1, std::string("a\0b", 3)},
        {"an unknown charset",
         Answer::text(R"([{"ip": "hệ.example", "port": 80, "password": "mật"}])",
                      "application/json; charset=x-unknown-42"),
         1, "mật"},
        {"nested right at the limit",
         Answer::json(R"([{"ip": "1.2.3.4", "port": 80, "password": "d", "x": )" + nested_arrays(510) + "}]"), 1,
         "d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup.service.answer_with(c.answer);
        std::vector<ProxyRecord> records;
        // An exception ends the test here with the row's name in the trace, and the size check
        // after it guards records[0].
        ASSERT_NO_THROW(records = setup.client.list_proxies());
        ASSERT_EQ(records.size(), c.records);
        EXPECT_EQ(records[0].password, c.first_password);
    }
    const std::string log = read_file(setup.dir.file("korvane_client.log"));
    // The password has to be hidden under an unknown charset and with non-ASCII letters as well.
    EXPECT_EQ(log.find("mật"), std::string::npos);
    EXPECT_EQ(log.find("pw0"), std::string::npos);
    expect_small_log(setup);
}

}  // namespace
}  // namespace korvane_client
