// The runner's checks through the proxy: real proxies (Debian's tinyproxy
// and microsocks) on 127.0.0.1 in front of the local test service, which
// answers the caller's address as text. Right and wrong accounts, dead and
// silent proxies, every kind of answer, Stop, and no credential in any
// output.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checks/check_runner.h"
#include "tests/checks/check_test_support.h"
#include "tests/client/client_test_support.h"
#include "tests/support/local_proxies.h"
#include "tests/support/temp_program_dir.h"
#include "tools/local_service/local_service.h"

namespace korvane_pc {
namespace {

using korvane::local_service::Answer;
using korvane::local_service::LocalService;
using korvane::local_service::Scheme;
using korvane::testing::BatchRecorder;
using korvane::testing::HangingPort;
using korvane::testing::ProxyEndpoint;
using korvane::testing::RefusingPort;
using korvane::testing::TestProxies;
using korvane::testing::thread_count;
using korvane::testing::thread_count_back_to;
using namespace std::chrono_literals;

// The cells of a row that a check through its proxy reads.
struct Row {
    std::string protocol;
    std::string host;
    // Text, as in a cell, so that a test can also hold a port that is no number, such as "80a".
    std::string port;
    std::string user;
    std::string password;
};

Row row_of(const ProxyEndpoint& proxy) {
    return {proxy.protocol, proxy.host, std::to_string(proxy.port), proxy.user, proxy.password};
}

// Like the two helpers below, this changes its own copy, so one base row can serve several cases.
Row with_password(Row row, std::string password) {
    row.password = std::move(password);
    return row;
}

Row without_account(Row row) {
    row.user.clear();
    row.password.clear();
    return row;
}

Row at_port(Row row, int port) {
    row.port = std::to_string(port);
    return row;
}

CheckBatch batch_of(const std::vector<Row>& rows, CheckKind kind = CheckKind::ThroughProxy) {
    CheckBatch batch;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        CheckJob job;
        job.row_id = i;
        job.kind = kind;
        job.protocol = rows[i].protocol;
        job.address = rows[i].host;
        job.port = rows[i].port;
        job.user = rows[i].user;
        job.password = rows[i].password;
        job.order_id = "MANUAL";
        batch.add(job);
    }
    return batch;
}

// The check URL on the service; the time-out far beyond any check here
// unless a test is about time-outs.
CheckSettings settings_for(const LocalService& service, std::chrono::milliseconds timeout = 60s) {
    CheckSettings settings;
    settings.check_url = service.base_url() + "/ip";
    settings.proxy_timeout = timeout;
    return settings;
}

std::map<std::uint64_t, CheckResult> run_to_end(const std::vector<Row>& rows, const CheckSettings& settings,
                                                CheckKind kind = CheckKind::ThroughProxy) {
    CheckRunner runner;
    BatchRecorder recorder;
    EXPECT_EQ(runner.start(batch_of(rows, kind), recorder.callbacks(), settings), StartResult::Started);
    const BatchSummary summary = recorder.wait_for_finished();
    runner.wait();
    EXPECT_FALSE(summary.stopped);
    EXPECT_EQ(summary.jobs, rows.size());
    EXPECT_EQ(summary.reached, rows.size());
    EXPECT_EQ(summary.unreached, 0U);
    auto results = recorder.results_by_row();
    for (const auto& [row, result] : results) EXPECT_EQ(result.kind, kind);
    return results;
}

struct Expected {
    const char* why;
    Row row;
    CheckOutcome outcome;
    std::string exit_ip;
    std::string error;  // the start of the error's text
    HttpsWay https_way = HttpsWay::None;
    ProxyProtocol detected = ProxyProtocol::None;
};

void expect_results(const std::vector<Expected>& cases, const std::map<std::uint64_t, CheckResult>& results) {
    ASSERT_EQ(results.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].why);
        const CheckResult& result = results.at(i);
        EXPECT_EQ(result.outcome, cases[i].outcome) << result.error;
        EXPECT_EQ(result.exit_ip, cases[i].exit_ip);
        EXPECT_TRUE(result.error.starts_with(cases[i].error)) << result.error;
        EXPECT_EQ(result.error.empty(), cases[i].outcome == CheckOutcome::Live) << result.error;
        // The whole transfer of a live check; nothing for a dead one.
        EXPECT_EQ(result.latency_ms.has_value(), cases[i].outcome == CheckOutcome::Live);
        EXPECT_EQ(result.https_way, cases[i].https_way);
        EXPECT_EQ(result.detected, cases[i].detected);
    }
}

// An environment variable set for the lifetime of this object.
class EnvironmentVariable {
public:
    // Only the pointer is kept, so the name has to outlive the object; the callers pass string
    // literals.
    EnvironmentVariable(const char* name, const char* value) : name_(name) { set(value); }
    // Removes the variable; a value it had before the object was made does not come back.
    ~EnvironmentVariable() { set(nullptr); }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    void set(const char* value) {
#ifdef _WIN32
        // An empty value removes the variable.
        _putenv_s(name_, value != nullptr ? value : "");
#else
        if (value != nullptr) {
            setenv(name_, value, 1);
        } else {
            unsetenv(name_);
        }
#endif
    }
    const char* name_;
};

std::vector<Row> rows_of(const std::vector<Expected>& cases) {
    std::vector<Row> rows;
    rows.reserve(cases.size());
    // Keeps the order of the cases, so that row i, and with it result i, belongs to case i.
    for (const Expected& c : cases) rows.push_back(c.row);
    return rows;
}

TEST(ThroughProxy, EachRowGoesThroughItsProxyWithItsAccount) {
    const TestProxies& proxies = TestProxies::shared();
    const RefusingPort refusing;
    LocalService service;
    service.answer_with(Answer::text("127.0.0.1", "text/plain"));
    const Row http = row_of(proxies.http());
    const Row socks5 = row_of(proxies.socks5());
    const Row odd = row_of(proxies.odd_socks5());
    Row capitals = socks5;
    capitals.protocol = " SOCKS5 ";
    Row no_host = http;
    no_host.host = "127.0.0.1@127.0.0.2";
    Row no_port = http;
    no_port.port = "80a";
    Row other_protocol = socks5;
    other_protocol.protocol = "socks4";
    constexpr auto Live = CheckOutcome::Live;
    constexpr auto Dead = CheckOutcome::Dead;
    const std::string refused = "proxy từ chối kết nối";
    const std::vector<Expected> cases = {
        {"HTTP proxy, its account", http, Live, "127.0.0.1", ""},
        {"SOCKS5 proxy, its account", socks5, Live, "127.0.0.1", ""},
        {"SOCKS5 account holding : @ and %", odd, Live, "127.0.0.1", ""},
        {"protocol in capitals, blanks around", capitals, Live, "127.0.0.1", ""},
        // tinyproxy refuses a wrong password with 401, a missing one with 407.
        {"HTTP proxy, wrong password", with_password(http, "pw.wrong"), Dead, "",
         "proxy từ chối user/pass (401 Unauthorized)"},
        {"HTTP proxy, no account", without_account(http), Dead, "",
         "proxy cần đăng nhập (407 Proxy Authentication Required)"},
        {"SOCKS5 proxy, wrong password", with_password(socks5, "pw.wrong"), Dead, "",
         "SOCKS5: proxy từ chối user/pass"},
        {"odd account, its password cut short", with_password(odd, "p@ss:w"), Dead, "",
         "SOCKS5: proxy từ chối user/pass"},
        {"SOCKS5 proxy, no account", without_account(socks5), Dead, "", "SOCKS5: proxy không nhận cách đăng nhập"},
        {"HTTP proxy that refuses", at_port(http, refusing.port()), Dead, "", refused},
        {"SOCKS5 proxy that refuses", at_port(socks5, refusing.port()), Dead, "", refused},
        {"address that would add to the proxy's URL", no_host, Dead, "", "địa chỉ proxy không phải tên máy"},
        {"port that is no whole number", no_port, Dead, "", "port không hợp lệ"},
        {"protocol that is not supported", other_protocol, Dead, "", "protocol không hỗ trợ"},
    };
    // Fewer in flight than rows: each slot is refilled as its check ends.
    CheckSettings settings = settings_for(service);
    settings.proxy_in_flight = 3;
    // Were these honoured, the rows with a wrong password would go past
    // their proxies and come out live.
    const EnvironmentVariable no_proxy("no_proxy", "*");
    const EnvironmentVariable no_proxy_capitals("NO_PROXY", "*");

    expect_results(cases, run_to_end(rows_of(cases), settings));
    // Only the checks that got through reached the service, each once.
    EXPECT_EQ(service.requests().size(), 4U);
    for (const auto& request : service.requests()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, "/ip");
        EXPECT_EQ(request.header("User-Agent"), "korvane-pc/" KORVANE_VERSION);
    }
}

Row as(Row row, std::string protocol) {
    row.protocol = std::move(protocol);
    return row;
}

// The TLS proxy's authority where the host verifies it; Wine's Schannel
// takes the proxy's self-signed certificate as it is (and no CA file).
CheckSettings trusting_the_tls_proxy(const LocalService& service, const korvane::testing::TempProgramDir& dir) {
    CheckSettings settings = settings_for(service);
#ifndef _WIN32
    korvane::testing::write_file(dir.file("tls-proxy.pem"), TestProxies::shared().tls_certificate_pem());
    settings.ca_file = dir.file("tls-proxy.pem");
#else
    (void)dir;
#endif
    return settings;
}

// An https row is an HTTP proxy that carries HTTPS through CONNECT, or a
// proxy spoken to over TLS; a proxy of another protocol than the row's is
// named at once. The time-out is ten minutes: a row that waited for it
// would hold the batch past the recorder's hang guard.
TEST(ThroughProxy, HttpsRowsAndProxiesOfAnotherProtocol) {
    const TestProxies& proxies = TestProxies::shared();
    LocalService service;
    service.answer_with(Answer::text("127.0.0.1", "text/plain"));
    const korvane::testing::TempProgramDir dir;
    CheckSettings settings = trusting_the_tls_proxy(service, dir);
    settings.proxy_timeout = 10min;
    const Row http = row_of(proxies.http());
    const Row socks5 = row_of(proxies.socks5());
    const Row tls = row_of(proxies.tls_http());
    constexpr auto Live = CheckOutcome::Live;
    constexpr auto Dead = CheckOutcome::Dead;
    const std::vector<Expected> cases = {
        {"https row at an HTTP proxy: its CONNECT", as(http, "https"), Live, "127.0.0.1", "", HttpsWay::Connect},
        {"https row at a TLS proxy", tls, Live, "127.0.0.1", "", HttpsWay::Tls},
        {"https row at a TLS proxy, wrong password", with_password(tls, "pw.wrong"), Dead, "",
         "proxy từ chối user/pass (401 Unauthorized)", HttpsWay::Tls},
        {"https row at an HTTP proxy, wrong password", with_password(as(http, "https"), "pw.wrong"), Dead, "",
         "proxy từ chối user/pass (401 Unauthorized)", HttpsWay::Connect},
        {"http row at a SOCKS5 proxy", as(socks5, "http"), Dead, "", "proxy trả lời như SOCKS5, không phải HTTP",
         HttpsWay::None, ProxyProtocol::Socks5},
        {"https row at a SOCKS5 proxy", as(socks5, "https"), Dead, "",
         "proxy trả lời như SOCKS5, không phải HTTPS", HttpsWay::None, ProxyProtocol::Socks5},
        {"socks5 row at an HTTP proxy", as(http, "socks5"), Dead, "", "proxy trả lời như HTTP, không phải SOCKS5",
         HttpsWay::None, ProxyProtocol::Http},
        {"socks5 row at a TLS proxy", as(tls, "socks5"), Dead, "", "proxy trả lời như HTTPS, không phải SOCKS5",
         HttpsWay::None, ProxyProtocol::Https},
        {"http row at a TLS proxy", as(tls, "http"), Dead, "", "proxy trả lời như HTTPS, không phải HTTP",
         HttpsWay::None, ProxyProtocol::Https},
    };
    expect_results(cases, run_to_end(rows_of(cases), settings));
}

// A detection does not read the row's protocol: each proxy answers as what
// it is, and is then checked that way.
TEST(ThroughProxy, DetectionFindsWhatEachProxySpeaks) {
    const TestProxies& proxies = TestProxies::shared();
    const RefusingPort refusing;
    const korvane::testing::ClosingPort closing;
    LocalService service;
    service.answer_with(Answer::text("127.0.0.1", "text/plain"));
    const korvane::testing::TempProgramDir dir;
    CheckSettings settings = trusting_the_tls_proxy(service, dir);
    settings.proxy_timeout = 10min;
    const Row unread = as(row_of(proxies.http()), "socks4");
    constexpr auto Live = CheckOutcome::Live;
    constexpr auto Dead = CheckOutcome::Dead;
    const std::vector<Expected> cases = {
        {"HTTP proxy", as(row_of(proxies.http()), "socks4"), Live, "127.0.0.1", "", HttpsWay::None,
         ProxyProtocol::Http},
        {"SOCKS5 proxy", as(row_of(proxies.socks5()), ""), Live, "127.0.0.1", "", HttpsWay::None,
         ProxyProtocol::Socks5},
        {"SOCKS5 account holding : @ and %", as(row_of(proxies.odd_socks5()), "http"), Live, "127.0.0.1", "",
         HttpsWay::None, ProxyProtocol::Socks5},
        {"TLS proxy", as(row_of(proxies.tls_http()), "socks5"), Live, "127.0.0.1", "", HttpsWay::Tls,
         ProxyProtocol::Https},
        {"SOCKS5 proxy, wrong password", with_password(row_of(proxies.socks5()), "pw.wrong"), Dead, "",
         "SOCKS5: proxy từ chối user/pass", HttpsWay::None, ProxyProtocol::Socks5},
        {"nothing listens", at_port(unread, refusing.port()), Dead, "", "proxy từ chối kết nối"},
        {"a peer that closes at once", at_port(unread, closing.port()), Dead, "",
         "proxy không trả lời như HTTP, HTTPS hay SOCKS5"},
    };
    expect_results(cases, run_to_end(rows_of(cases), settings, CheckKind::DetectProtocol));
    EXPECT_EQ(service.requests().size(), 4U);
}

TEST(ThroughProxy, SilentProxiesAndSlowAnswersTimeOut) {
    const TestProxies& proxies = TestProxies::shared();
    const HangingPort hanging;
    LocalService service;
    // Far longer than the time-out; the service's end cuts it short.
    Answer late = Answer::text("127.0.0.1", "text/plain");
    late.delay = 10min;
    service.answer_with(late);
    const std::string timed_out = "hết thời gian chờ sau 500 ms";
    const std::vector<Expected> cases = {
        {"HTTP proxy whose port never opens", at_port(row_of(proxies.http()), hanging.port()), CheckOutcome::Dead,
         "", timed_out},
        {"SOCKS5 proxy whose port never opens", at_port(row_of(proxies.socks5()), hanging.port()),
         CheckOutcome::Dead, "", timed_out},
        {"slow answer behind an HTTP proxy", row_of(proxies.http()), CheckOutcome::Dead, "", timed_out},
        {"slow answer behind a SOCKS5 proxy", row_of(proxies.socks5()), CheckOutcome::Dead, "", timed_out},
    };
    expect_results(cases, run_to_end(rows_of(cases), settings_for(service, 500ms)));
}

// A text of exactly this many bytes: the address, then blanks.
std::string padded(const std::string& address, std::size_t bytes) {
    return address + std::string(bytes - address.size(), ' ');
}

TEST(ThroughProxy, EachAnswerOfTheCheckUrl) {
    const Row socks5 = row_of(TestProxies::shared().socks5());
    // Announced long, then silent: reading past 64 bytes would wait for
    // the time-out and end in Die.
    Answer long_then_silent = Answer::text(std::string(100000, 'x'), "text/plain");
    long_then_silent.break_at = 100;
    long_then_silent.pause = 10min;
    Answer redirect = Answer::text("", "text/plain", 302);
    redirect.headers.emplace_back("Location", "/elsewhere");
    Answer unannounced;
    unannounced.raw =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n" + padded("127.0.0.1", 80);
    const struct {
        const char* why;
        Answer answer;
        CheckOutcome outcome;
        const char* exit_ip;
        const char* error;
    } cases[] = {
        {"IPv4", Answer::text("127.0.0.1", "text/plain"), CheckOutcome::Live, "127.0.0.1", ""},
        {"white space around", Answer::text(" 198.51.100.7\r\n", "text/plain"), CheckOutcome::Live, "198.51.100.7",
         ""},
        {"IPv6", Answer::text("2001:db8::7", "text/plain"), CheckOutcome::Live, "2001:db8::7", ""},
        {"IPv6 ending in IPv4", Answer::text("::ffff:192.0.2.1", "text/plain"), CheckOutcome::Live,
         "::ffff:192.0.2.1", ""},
        {"no address", Answer::text("hello", "text/plain"), CheckOutcome::Live, "", ""},
        {"a part past 255", Answer::text("1.2.3.256", "text/plain"), CheckOutcome::Live, "", ""},
        {"two addresses", Answer::text("127.0.0.1 127.0.0.2", "text/plain"), CheckOutcome::Live, "", ""},
        {"64 bytes", Answer::text(padded("127.0.0.1", 64), "text/plain"), CheckOutcome::Live, "127.0.0.1", ""},
        {"65 bytes", Answer::text(padded("127.0.0.1", 65), "text/plain"), CheckOutcome::Live, "", ""},
        {"long, its length not announced", unannounced, CheckOutcome::Live, "", ""},
        {"long, then silent", long_then_silent, CheckOutcome::Live, "", ""},
        {"no content", Answer::text("", "text/plain", 204), CheckOutcome::Live, "", ""},
        {"redirect", redirect, CheckOutcome::Dead, "", "HTTP 302: không đi theo chuyển hướng"},
        {"server error", Answer::text("127.0.0.1", "text/plain", 500), CheckOutcome::Dead, "", "HTTP 500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        LocalService service;
        service.answer_with(c.answer);
        const auto results = run_to_end({socks5}, settings_for(service));
        ASSERT_EQ(results.size(), 1U);
        const CheckResult& result = results.at(0);
        EXPECT_EQ(result.outcome, c.outcome) << result.error;
        EXPECT_EQ(result.exit_ip, c.exit_ip);
        EXPECT_TRUE(result.error.starts_with(c.error)) << result.error;
        // Asked once: a redirect is not followed.
        EXPECT_EQ(service.requests().size(), 1U);
    }
}

// An https check URL goes through an HTTP proxy in a tunnel, which the
// proxy refuses before any TLS: the same words as without one.
TEST(ThroughProxy, LoginRefusedBeforeATunnel) {
    const TestProxies& proxies = TestProxies::shared();
    LocalService service(Scheme::Https);
    const Row http = row_of(proxies.http());
    const std::vector<Expected> cases = {
        {"wrong password", with_password(http, "pw.wrong"), CheckOutcome::Dead, "",
         "proxy từ chối user/pass (401 Unauthorized)"},
        {"no account", without_account(http), CheckOutcome::Dead, "",
         "proxy cần đăng nhập (407 Proxy Authentication Required)"},
    };
    expect_results(cases, run_to_end(rows_of(cases), settings_for(service)));
    EXPECT_TRUE(service.requests().empty());
}

// Under Wine, Schannel neither refuses a self-signed certificate nor takes
// a CA file: the Windows stage leaves this test out by name.
TEST(ThroughProxy, HttpsCheckUrlIsVerified) {
    const TestProxies& proxies = TestProxies::shared();
    LocalService service(Scheme::Https);
    service.answer_with(Answer::text("127.0.0.1", "text/plain"));
    korvane::testing::TempProgramDir dir;
    korvane::testing::write_file(dir.file("authority.pem"), service.certificate_pem());
    // The https row takes tinyproxy's CONNECT, as the http row does for an
    // https URL.
    const std::vector<Row> rows = {row_of(proxies.http()), row_of(proxies.socks5()),
                                   as(row_of(proxies.http()), "https")};

    CheckSettings trusted = settings_for(service);
    trusted.ca_file = dir.file("authority.pem");
    for (const auto& [row, result] : run_to_end(rows, trusted)) {
        EXPECT_EQ(result.outcome, CheckOutcome::Live) << result.error;
        EXPECT_EQ(result.exit_ip, "127.0.0.1");
    }
    EXPECT_EQ(service.requests().size(), 3U);

    for (const auto& [row, result] : run_to_end(rows, settings_for(service))) {
        EXPECT_EQ(result.outcome, CheckOutcome::Dead);
        EXPECT_TRUE(result.error.starts_with("TLS: ")) << result.error;
        EXPECT_EQ(result.https_way, row == 2 ? HttpsWay::Connect : HttpsWay::None);
    }
    EXPECT_EQ(service.requests().size(), 3U);
}

TEST(ThroughProxy, StopEndsTheBatchAndEveryThreadOfIt) {
    const TestProxies& proxies = TestProxies::shared();
    const RefusingPort refusing;
    // Before the service, whose threads stay while it holds its answers.
    const auto threads_before = thread_count();
    LocalService service;
    Answer never = Answer::text("127.0.0.1", "text/plain");
    never.delay = 10min;
    service.answer_with(never);
    // The first row ends at once; every other one waits on the service.
    std::vector<Row> rows = {at_port(row_of(proxies.socks5()), refusing.port())};
    for (int i = 0; i < 40; ++i) rows.push_back(row_of(i % 2 == 0 ? proxies.socks5() : proxies.http()));
    CheckSettings settings = settings_for(service);
    settings.proxy_in_flight = 4;
    BatchRecorder recorder;
    {
        CheckRunner runner;
        ASSERT_EQ(runner.start(batch_of(rows), recorder.callbacks(), settings), StartResult::Started);
        recorder.wait_for_results(1);
        runner.stop();
        const BatchSummary summary = recorder.wait_for_finished();
        runner.wait();
        EXPECT_FALSE(runner.running());
        EXPECT_TRUE(summary.stopped);
        EXPECT_EQ(summary.jobs, rows.size());
        EXPECT_EQ(summary.dead, 1U);
        EXPECT_EQ(summary.live, 0U);
        EXPECT_EQ(summary.reached, 1U);
        EXPECT_EQ(summary.unreached, rows.size() - 1);
    }
    ASSERT_EQ(recorder.results().size(), 1U);
    EXPECT_EQ(recorder.results()[0].error, "proxy từ chối kết nối");
    EXPECT_EQ(recorder.finished_calls(), 1);
    // Never more in flight than set: only those reached the service.
    EXPECT_LE(service.requests().size(), 4U);
    service.stop();
    EXPECT_EQ(thread_count_back_to(threads_before), threads_before);
}

TEST(ThroughProxy, NoCredentialReachesAnyOutput) {
    const TestProxies& proxies = TestProxies::shared();
    const RefusingPort refusing;
    const HangingPort hanging;
    LocalService service;
    service.answer_with(Answer::text("127.0.0.1", "text/plain"));
    std::vector<Row> rows;
    // Four rows for each of the three proxies give 12: right password, wrong password, refused
    // port and silent port, so that the texts of a success, a refusal and a time-out are all
    // searched.
    for (const ProxyEndpoint* proxy : {&proxies.http(), &proxies.socks5(), &proxies.odd_socks5()}) {
        const Row row = row_of(*proxy);
        rows.push_back(row);
        rows.push_back(with_password(row, "pw.wrong-Zq81x"));
        rows.push_back(at_port(row, refusing.port()));
        rows.push_back(at_port(row, hanging.port()));
    }
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const auto results = run_to_end(rows, settings_for(service, 2s));
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();

    // Two captured streams plus error and exit IP of 12 rows make 26 texts, each searched for 4
    // passwords and 3 user names.
    std::vector<std::string> texts = {out, err};
    for (const auto& [row, result] : results) {
        texts.push_back(result.error);
        texts.push_back(result.exit_ip);
    }
    for (const char* secret :
         {korvane::testing::kHttpProxyPassword, korvane::testing::kSocksProxyPassword,
          korvane::testing::kOddSocksProxyPassword, "pw.wrong-Zq81x", korvane::testing::kHttpProxyUser,
          korvane::testing::kSocksProxyUser, korvane::testing::kOddSocksProxyUser}) {
        for (const std::string& text : texts) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
    // Without this a run that reported too few rows would pass, as there would be less text to
    // search.
    EXPECT_EQ(results.size(), rows.size());
}

}  // namespace
}  // namespace korvane_pc
