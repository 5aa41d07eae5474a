#include "client/http_transport.h"

#include <cstdlib>
#include <optional>
#include <regex>
#include <stop_token>
#include <string>
#include <thread>

#ifdef _WIN32
#include <curl/curl.h>
#endif
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/body_text.h"
#include "client/call_stopped.h"
#include "tests/client/client_test_support.h"
#include "tests/support/temp_program_dir.h"
#include "tools/local_service/local_service.h"

namespace korvane_client {
namespace {

using korvane::local_service::Answer;
using korvane::local_service::LocalService;
using korvane::local_service::Scheme;
using namespace std::chrono_literals;

// The scheme comes from base_url(), so the same helper serves plain and HTTPS services. Tests
// further down compare the path, the Authorization value and the body with what is set here, so a
// change must be made in both places.
HttpPost post_to(const LocalService& service, const std::string& path = "/x") {
    HttpPost request;
    request.url = service.base_url() + path;
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "t"}};
    request.body = "{}";
    return request;
}

// Sets (or, given nothing, removes) an environment variable of this process.
void set_environment(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // An empty value removes the variable.
    _putenv_s(name, value ? value->c_str() : "");
#else
    if (value) {
        // The last argument, 1, overwrites a value that is already set; with 0 a proxy from the
        // surrounding environment would stay in force.
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
#endif
}

// A call that succeeds is recorded with ADD_FAILURE, which does not end the test: the empty string
// still goes on to the caller's own comparison.
std::string failure_of(const HttpPost& request) {
    try {
        http_post(request);
    } catch (const HttpClientError& error) {
        return error.what();
    }
    ADD_FAILURE() << "no HttpClientError";
    return {};
}

TEST(HttpTransport, DoesNotFollowRedirects) {
    LocalService service;
    Answer moved = Answer::text("gone", "text/plain", 307);
    // The target is the same service, so a redirect that was followed would show up as a second
    // request with the target "/elsewhere".
    moved.headers.emplace_back("Location", service.base_url() + "/elsewhere");
    service.answer_with(moved);

    const HttpResponse response = http_post(post_to(service));
    EXPECT_EQ(response.status, 307);
    // Found under a lower-case name although it was sent as "Location": the lookup must ignore
    // letter case.
    EXPECT_EQ(header_value(response.headers, "location"), service.base_url() + "/elsewhere");
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].target, "/x");
}

// The version the build gives the project, not one written into the code.
TEST(HttpTransport, NamesItselfWithTheProjectsVersion) {
    LocalService service;
    http_post(post_to(service));
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].header("User-Agent"), "korvane-pc/" KORVANE_VERSION);
}

TEST(HttpTransport, GoesDirectWhateverTheEnvironmentNamesAsProxy) {
    LocalService service;
    // Nothing accepts connections on this port, so an exchange that went through the proxy would
    // fail instead of returning 200.
    const korvane::testing::RefusingPort refusing;
    const std::string proxy = "http://127.0.0.1:" + std::to_string(refusing.port());
    const char* const variables[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                     "HTTPS_PROXY", "ALL_PROXY",  "all_proxy"};
    for (const char* name : variables) set_environment(name, proxy);
    set_environment("NO_PROXY", std::nullopt);
    set_environment("no_proxy", std::nullopt);

    const HttpResponse response = http_post(post_to(service));
    // Removed before the checks, so that later tests in this process do not run with the dead
    // proxy.
    for (const char* name : variables) set_environment(name, std::nullopt);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST(HttpTransport, HandsBackTheFinalAnswerBytesAndHeadersAsReceived) {
    LocalService service;
    Answer raw;
    // Sends an interim answer with a header of its own, then the final one with a header folded
    // over two lines. The body is appended with an explicit length of 6, because a string built
    // from the literal alone would end at the NUL, after "a".
    raw.raw = std::string(
                  "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n"
                  "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Folded: a\r\n  b\r\n"
                  "Content-Length: 6\r\n\r\n") +
              std::string("a\0b\xff\r\n", 6);
    service.answer_with(raw);

    const HttpResponse response = http_post(post_to(service));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, std::string("a\0b\xff\r\n", 6));
    // X-Interim must be gone, since it belonged to the interim answer, and the fold with its two
    // blanks becomes a single space: "a", line break, "  b" gives "a b".
    const HeaderMap expected = {
        {"Content-Type", "application/json"}, {"X-Folded", "a b"}, {"Content-Length", "6"}};
    EXPECT_EQ(response.headers, expected);
}

TEST(HttpTransport, StopsAnAnswerLargerThanTheCap) {
    LocalService service;
    service.answer_with(Answer::json(std::string(5000, 'x')));
    HttpPost request = post_to(service);
    request.max_body_bytes = 4096;
    EXPECT_EQ(failure_of(request), "the answer is larger than 4096 bytes");
    // The cap is inclusive: a body of exactly 5000 bytes passes a cap of 5000. The service gives
    // the same answer again to this second request.
    request.max_body_bytes = 5000;
    EXPECT_EQ(http_post(request).body.size(), 5000u);
}

TEST(HttpTransport, BoundsEachSilenceButNotTheWholeExchange) {
    LocalService service;
    // Two silences of 2.6 s each: the exchange takes longer than the 5 s
    // limit, but no single wait does, with room to spare on a busy machine.
    Answer slow = Answer::json(R"({"data": [1, 2, 3]})");
    slow.delay = 2600ms;
    // The body is split after its first four bytes, `{"da`, so the second silence falls inside the
    // body. Together the waits last 5.2 s, which a 5 s limit on the whole exchange would not
    // allow.
    slow.break_at = 4;
    slow.pause = 2600ms;
    service.answer_with(slow);
    HttpPost request = post_to(service);
    request.timeout = 5s;
    EXPECT_EQ(http_post(request).body, R"({"data": [1, 2, 3]})");

    // One silence longer than the limit.
    Answer silent = Answer::json("{}");
    silent.delay = 1h;
    service.answer_with(silent);
    request.timeout = 500ms;
    EXPECT_EQ(failure_of(request), "Operation timed out: no data from the server for 500 ms");
}

// What an exchange ended in, said in one text.
std::string outcome_of(const HttpPost& request) {
    try {
        const HttpResponse response = http_post(request);
        // A 201 with the body {"ok": true} becomes `HTTP 201 {"ok": true}`, so a difference in
        // status or body shows in one comparison.
        return "HTTP " + std::to_string(response.status) + " " + response.body;
    } catch (const CallStopped&) {
        return "stopped";
    } catch (const std::exception& error) {
        // The time libcurl took differs from one run to the next.
        return std::regex_replace(error.what(), std::regex("after [0-9]+ ms"), "after * ms");
    }
}

TEST(HttpTransport, AStopEndsAnExchangeThatWaitsForItsAnswer) {
    korvane::testing::SilentPort silent;
    HttpPost request;
    request.url = silent.base_url() + "/x";
    // Far beyond the test: only the stop can end this exchange.
    request.timeout = 10min;
    std::stop_source stop;
    request.stop = stop.get_token();
    std::string outcome;
    // http_post blocks, so it needs a thread of its own while this one asks for the stop. The
    // thread writes outcome through a reference; it is read only after join(), which makes a lock
    // unnecessary.
    std::thread call([&] { outcome = outcome_of(request); });

    // Waits for the request to arrive, so that the stop meets an exchange already under way. The
    // result is checked only after join(): an ASSERT here could return with the thread still
    // joinable, and its destructor would end the process.
    const bool asked = silent.wait_for_request();
    stop.request_stop();
    call.join();

    EXPECT_TRUE(asked);
    EXPECT_EQ(outcome, "stopped");
}

TEST(HttpTransport, AStopBeforeTheExchangeSendsNothing) {
    LocalService service;
    HttpPost request = post_to(service);
    std::stop_source stop;
    request.stop = stop.get_token();
    stop.request_stop();

    EXPECT_EQ(outcome_of(request), "stopped");
    EXPECT_TRUE(service.requests().empty());
}

// A stop token changes how the exchange is driven, never what it gives.
TEST(HttpTransport, AStopTokenThatIsNeverStoppedChangesNothing) {
    const korvane::testing::RefusingPort refusing;
    Answer silent = Answer::json("{}");
    silent.delay = 1h;  // cut short when the service stops
    Answer closes = Answer::json(R"({"data": [1, 2, 3]})");
    closes.break_at = 5;
    closes.close_at_break = true;
    // The rows hold no expected outcome: the run without a token serves as the reference for the
    // run with one.
    const struct {
        const char* why;
        std::optional<Answer> answer;  // none: a refused connection
        std::size_t max_body_bytes;
        // Beyond any wait of a busy machine, but for the silence.
        std::chrono::milliseconds timeout = 60s;
    } cases[] = {
        {"an answer", Answer::json(R"({"ok": true})", 201), 1000},
        {"a refused connection", std::nullopt, 1000},
        {"a silence longer than the limit", silent, 1000, 500ms},
        {"a connection closed inside the body", closes, 1000},
        {"an answer larger than the cap", Answer::json(std::string(5000, 'x')), 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh service for each row; its destruction also ends the hour-long delay of the
        // silent answer.
        LocalService service;
        if (c.answer) service.answer_with(*c.answer);
        HttpPost request = post_to(service);
        if (!c.answer) request.url = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/x";
        request.timeout = c.timeout;
        request.max_body_bytes = c.max_body_bytes;
        const std::string without = outcome_of(request);
        // Has to live through the second call: once the last source is gone, a token that was not
        // stopped reports that no stop is possible, and the run would no longer test a live token.
        std::stop_source never;
        request.stop = never.get_token();
        EXPECT_EQ(outcome_of(request), without);
    }
}

// Not under Wine: its Schannel accepts a self-signed certificate and fails
// to verify against a CA file (the stage leaves this test out by name).
TEST(HttpTransport, TrustsOnlyTheGivenAuthority) {
    korvane::testing::TempProgramDir dir;
    // Each service presents its own certificate, so the file of one is a well-formed authority
    // that does not vouch for the other.
    LocalService service(Scheme::Https);
    LocalService stranger(Scheme::Https);
    const auto own_ca = dir.file("own.pem");
    const auto other_ca = dir.file("other.pem");
    korvane::testing::write_file(own_ca, service.certificate_pem());
    korvane::testing::write_file(other_ca, stranger.certificate_pem());

    HttpPost request = post_to(service);
    EXPECT_NE(failure_of(request).find("certificate"), std::string::npos) << "system authorities";
    request.ca_file = other_ca;
    EXPECT_NE(failure_of(request).find("certificate"), std::string::npos) << "another authority";
    // Both refusals came before any HTTP request was sent, so the count of one below belongs to
    // the accepted call alone.
    EXPECT_TRUE(service.requests().empty());

    request.ca_file = own_ca;
    EXPECT_EQ(http_post(request).status, 200);
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST(HttpTransport, RefusesUrlsAndHeadersItMustNotSend) {
    LocalService service;
    const std::string host = "127.0.0.1:" + std::to_string(service.port());
    const struct {
        std::string url;
        HeaderMap headers;
        std::string failure;  // a trailing "*": a prefix; empty: sent
    } cases[] = {
        {host + "/x",
         {},
         "Invalid URL '" + host + "/x': No scheme supplied. Perhaps you meant https://" + host + "/x?"},
        {"file:///etc/passwd", {}, "Invalid URL 'file:///etc/passwd': the scheme 'file' is not supported*"},
        {"gopher://" + host + "/x", {}, "Invalid URL 'gopher://*"},
        {"http://" + host + "/x\r\nX-Injected: 1", {}, "Invalid URL: it holds a control character"},
        {"http://" + host + "/x",
         {{"X-A", "1\r\nX-Injected: 1"}},
         "Invalid header value for 'X-A': a line break or NUL character is not allowed"},
        {"http://" + host + "/x", {{"X A", "1"}}, "Invalid header name 'X A'"},
        {"HTTP://" + host + "/x", {{"X-A", "1"}}, ""},
    };
    // Requests are built from the row alone, without the headers and body of post_to, so that a
    // refusal can come only from the URL or header under test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        HttpPost request;
        request.url = c.url;
        request.headers = c.headers;
        if (c.failure.empty()) {
            EXPECT_EQ(http_post(request).status, 200);
            continue;
        }
        const std::string failure = failure_of(request);
        EXPECT_TRUE(korvane::testing::matches(failure, c.failure)) << failure;
    }
    // Only the last row, with its upper-case scheme, may arrive. The other rows, except the file
    // URL, name this live service too, so a request that slipped through would raise the count.
    EXPECT_EQ(service.requests().size(), 1u);
}

#ifdef _WIN32
// HTTPS on Windows goes through Schannel, the system's own TLS. Under Wine
// that is all a test can show: Wine's Schannel accepts the service's
// self-signed certificate, which Windows refuses; either way the exchange
// gets to TLS and no further fails.
TEST(HttpTransport, HttpsGoesThroughSchannel) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    // The field is null when libcurl is built without TLS; the ASSERT ends the test before the
    // matcher reads it.
    ASSERT_NE(info->ssl_version, nullptr);
    EXPECT_THAT(info->ssl_version, ::testing::HasSubstr("Schannel"));

    LocalService service(Scheme::Https);
    service.answer_with(Answer::json(R"({"over": "tls"})"));
    try {
        const HttpResponse response = http_post(post_to(service, "/proxy/list"));
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, R"({"over": "tls"})");
        const auto requests = service.requests();
        // An ASSERT, because the lines below index the first request.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].target, "/proxy/list");
        EXPECT_EQ(requests[0].header("Authorization"), "t");
        EXPECT_EQ(requests[0].body, "{}");
    } catch (const HttpClientError& error) {
        // Windows itself: refused in the TLS layer, and nothing was sent.
        EXPECT_THAT(error.what(), ::testing::HasSubstr("schannel")) << error.what();
        EXPECT_TRUE(service.requests().empty());
    }
}
#endif

}  // namespace
}  // namespace korvane_client
