// The relay between a real local program (libcurl), real proxies with
// logins (tinyproxy, microsocks, a TLS proxy in front of tinyproxy) and the
// local test service: every way in and every upstream, bodies and kept
// connections, refused logins and certificates told once, upstreams that
// stall, destinations that break off, bad input, a flood, the bypass,
// switching upstream, and what the relay says of itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "relay/relay.h"
#include "tests/relay/relay_test_support.h"
#include "tests/support/local_proxies.h"
#include "tools/local_service/local_service.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/support/loopback_socket.h"
#include "tests/support/tls_front.h"
#endif

namespace korvane {
namespace {

using korvane::local_service::Answer;
using korvane::local_service::LocalService;
using testing::fetch_through;
using testing::Fetched;
using testing::Fetcher;
using testing::FetchOptions;
using testing::ProxyEndpoint;
using testing::RawConnection;
using testing::RelayRecorder;
using testing::SilentPort;
using testing::test_relay_settings;
using testing::TestProxies;
using namespace std::chrono_literals;

Upstream upstream_of(const ProxyEndpoint& proxy, HttpsWay way = HttpsWay::Connect) {
    return upstream_for_row(proxy.protocol, proxy.host, proxy.port, proxy.user, proxy.password, way);
}

// The TLS proxy in front of tinyproxy, spoken to over TLS.
Upstream tls_upstream() { return upstream_of(TestProxies::shared().tls_http(), HttpsWay::Tls); }

struct NamedUpstream {
    std::string name;
    Upstream upstream;
};

// An upstream of each kind the relay speaks, with its account.
std::vector<NamedUpstream> every_kind_of_upstream() {
    return {{"http", upstream_of(TestProxies::shared().http())},
            {"socks5", upstream_of(TestProxies::shared().socks5())},
            {"https (TLS)", tls_upstream()}};
}

Upstream with_password(Upstream upstream, std::string password) {
    upstream.password = std::move(password);
    return upstream;
}

std::string page_text() {
    std::string text = "Trang qua relay: ";
    for (int i = 0; i < 2000; ++i) text += std::to_string(i) + ",";
    return text;
}

class RelayTest : public ::testing::Test {
protected:
    void SetUp() override { service_.answer_with(Answer::text(page_text(), "text/plain")); }

    // A TLS upstream is trusted through the test proxy's own authority.
    std::unique_ptr<Relay> start(const Upstream& upstream) { return start(settings_for(upstream)); }
    static RelaySettings settings_for(const Upstream& upstream) {
        RelaySettings settings = test_relay_settings(upstream);
        if (upstream.kind == UpstreamKind::HttpsTls) {
            settings.tls_authority_file = testing::authority_file(TestProxies::shared().tls_certificate_pem());
        }
        return settings;
    }
    std::unique_ptr<Relay> start(const RelaySettings& settings) {
        return Relay::start(settings, recorder_.callbacks());
    }

    std::string url(const std::string& path = "/page") const { return service_.base_url() + path; }
    const TestProxies& proxies() const { return TestProxies::shared(); }

    LocalService service_;
    RelayRecorder recorder_;
};

struct WayCase {
    const char* upstream;  // "http", "socks5", "socks5-odd", "https-tls" or "https-tls-by-name"
    const char* way;
};

class EveryWay : public RelayTest, public ::testing::WithParamInterface<WayCase> {};

TEST_P(EveryWay, FetchesThePageWithTheUpstreamsLogin) {
    const WayCase& c = GetParam();
    const std::string name = c.upstream;
    ProxyEndpoint proxy = name == "http"                  ? proxies().http()
                          : name == "socks5"              ? proxies().socks5()
                          : name.starts_with("https-tls") ? proxies().tls_http()
                                                          : proxies().odd_socks5();
    // By the name its certificate holds, beside the address.
    if (name == "https-tls-by-name") proxy.host = "localhost";
    const auto relay = start(upstream_of(proxy, HttpsWay::Tls));
    FetchOptions options;
    options.way = c.way;
    // A login of the local program's own is never passed on: the relay's is.
    if (options.way.starts_with("http")) options.proxy_login = "someone:else";
    const Fetched fetched = fetch_through(relay->port(), url(), options);
    EXPECT_EQ(fetched.error, "");
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body, page_text());
    const auto requests = service_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/page");
    EXPECT_FALSE(requests[0].header("Proxy-Authorization"));
    EXPECT_FALSE(requests[0].header("Proxy-Connection"));
    EXPECT_TRUE(recorder_.failures().empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, EveryWay,
                         ::testing::Values(WayCase{"http", "http"}, WayCase{"http", "http-tunnel"},
                                           WayCase{"http", "socks5h"}, WayCase{"http", "socks4a"},
                                           WayCase{"socks5", "http"}, WayCase{"socks5", "http-tunnel"},
                                           WayCase{"socks5", "socks5h"}, WayCase{"socks5", "socks5"},
                                           WayCase{"socks5", "socks4a"}, WayCase{"socks5-odd", "http"},
                                           WayCase{"socks5-odd", "socks5h"}, WayCase{"https-tls", "http"},
                                           WayCase{"https-tls", "http-tunnel"}, WayCase{"https-tls", "socks5h"},
                                           WayCase{"https-tls-by-name", "http-tunnel"}),
                         [](const ::testing::TestParamInfo<WayCase>& info) {
                             std::string name = std::string(info.param.upstream) + "_" + info.param.way;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST_F(RelayTest, CarriesBodiesByLengthAndChunkedBothWays) {
    std::string big(std::size_t{300} * 1024, 'x');
    for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    for (const NamedUpstream& upstream : every_kind_of_upstream()) {
        const auto relay = start(upstream.upstream);
        for (const bool chunked : {false, true}) {
            FetchOptions options;
            options.method = "POST";
            options.headers = {"Content-Type: application/octet-stream"};
            options.body = big;
            options.chunked = chunked;
            const Fetched fetched = fetch_through(relay->port(), url("/post"), options);
            const std::string why = upstream.name + (chunked ? " chunked" : " length");
            EXPECT_EQ(fetched.error, "") << why;
            EXPECT_EQ(fetched.body, page_text()) << why;
            ASSERT_FALSE(service_.requests().empty()) << why;
            EXPECT_TRUE(service_.requests().back().body == big) << why;
        }
    }
    // An answer the service sends chunked comes whole.
    Answer answer;
    answer.headers = {{"Content-Type", "text/plain"}, {"Transfer-Encoding", "chunked"}};
    for (std::size_t at = 0; at < big.size(); at += 10000) {
        const std::string piece = big.substr(at, 10000);
        char size[16];
        std::snprintf(size, sizeof size, "%zx", piece.size());
        answer.body += std::string(size) + "\r\n" + piece + "\r\n";
    }
    answer.body += "0\r\n\r\n";
    service_.answer_with(answer);
    for (const NamedUpstream& upstream : every_kind_of_upstream()) {
        const auto relay = start(upstream.upstream);
        EXPECT_TRUE(fetch_through(relay->port(), url("/chunked")).body == big) << upstream.name;
    }
}

TEST_F(RelayTest, KeepsTheLocalProgramsConnectionFromRequestToRequest) {
    for (const NamedUpstream& upstream : every_kind_of_upstream()) {
        const auto relay = start(upstream.upstream);
        Fetcher fetcher(relay->port());
        for (int i = 0; i < 5; ++i) {
            // One with a body among them: the next request follows it.
            FetchOptions options;
            if (i == 2) {
                options.method = "POST";
                options.headers = {"Content-Type: application/octet-stream"};
                options.body = "a body";
            }
            const Fetched fetched = fetcher.fetch(url("/" + std::to_string(i)), options);
            EXPECT_EQ(fetched.status, 200) << upstream.name << " " << i << " " << fetched.error;
            EXPECT_EQ(fetched.body, page_text()) << upstream.name << " " << i;
        }
        EXPECT_EQ(fetcher.connections_made(), 1) << upstream.name;
    }
}

#ifndef _WIN32
// An HTTP proxy that answers the first request of each connection and ends
// the connection, without a word, when the next one comes: its keep-alive
// running out just as the relay reuses the connection.
class ProxyThatEndsKeptConnections {
public:
    ProxyThatEndsKeptConnections() : listener_(testing::open_loopback_socket(16)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~ProxyThatEndsKeptConnections() {
        ::shutdown(static_cast<int>(listener_.socket), SHUT_RDWR);
        thread_.join();
        testing::close_socket(listener_.socket);
    }
    ProxyThatEndsKeptConnections(const ProxyThatEndsKeptConnections&) = delete;
    ProxyThatEndsKeptConnections& operator=(const ProxyThatEndsKeptConnections&) = delete;

    int port() const { return listener_.port; }
    int requests() const { return requests_; }

private:
    void serve() {
        for (int client; (client = ::accept(static_cast<int>(listener_.socket), nullptr, nullptr)) >= 0;) {
            std::string held;
            if (read_head(client, held)) {
                const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                           std::to_string(page_text().size()) + "\r\n\r\n" + page_text();
                ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
                read_head(client, held);
            }
            ::close(client);
        }
    }
    bool read_head(int client, std::string& held) {
        for (char buffer[4096];;) {
            if (const std::size_t end = held.find("\r\n\r\n"); end != std::string::npos) {
                held.erase(0, end + 4);
                ++requests_;
                return true;
            }
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) return false;
            held.append(buffer, static_cast<std::size_t>(got));
        }
    }

    testing::LoopbackSocket listener_;
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// The request goes again on a new connection, and the local program keeps
// its own; a TLS proxy ends the kept one without a close_notify (the TLS
// front cuts it when the proxy behind it closes).
TEST_F(RelayTest, AKeptConnectionTheProxyEndsUnderARequestIsTriedAgain) {
    for (const bool tls : {false, true}) {
        const ProxyThatEndsKeptConnections proxy;
        const testing::TlsFront front(proxy.port());
        RelaySettings settings =
            test_relay_settings(tls ? upstream_for_row("https", "127.0.0.1", front.port(), "u", "p", HttpsWay::Tls)
                                    : upstream_for_row("http", "127.0.0.1", proxy.port(), "u", "p"));
        settings.tls_authority_file = testing::authority_file(front.certificate_pem());
        const auto relay = start(settings);
        Fetcher fetcher(relay->port());
        for (int i = 0; i < 2; ++i) {
            const Fetched fetched = fetcher.fetch(url("/" + std::to_string(i)));
            EXPECT_EQ(fetched.status, 200) << tls << " " << i << " " << fetched.error;
            EXPECT_EQ(fetched.body, page_text()) << tls << " " << i;
        }
        EXPECT_EQ(fetcher.connections_made(), 1) << tls;
        // The second request twice: on the kept connection, then on a new one.
        EXPECT_EQ(proxy.requests(), 3) << tls;
    }
}
#endif

TEST_F(RelayTest, ALoginRefusalIsToldOncePerUpstreamSetting) {
    struct Case {
        Upstream upstream;
        std::string text;
    };
    // tinyproxy answers a wrong password with 401 (and a missing one with 407),
    // behind TLS as well.
    for (const Case& c : {Case{upstream_of(proxies().http()), "từ chối đăng nhập (401)"},
                          Case{upstream_of(proxies().socks5()), "từ chối đăng nhập (SOCKS5)"},
                          Case{tls_upstream(), "từ chối đăng nhập (401)"}}) {
        RelayRecorder recorder;
        const Upstream wrong = with_password(c.upstream, "wrong-password");
        const auto relay = Relay::start(settings_for(wrong), recorder.callbacks());
        for (const char* way : {"http", "http-tunnel", "socks5h", "http"}) {
            FetchOptions options;
            options.way = way;
            const Fetched fetched = fetch_through(relay->port(), url(), options);
            EXPECT_NE(fetched.body, page_text()) << way;
            EXPECT_NE(fetched.status, 200) << way;
        }
        recorder.wait_for_failures(1);
        const std::string expected = "Proxy 127.0.0.1:" + std::to_string(c.upstream.port) + " " + c.text;
        const std::string kind(upstream_kind_name(c.upstream.kind));
        ASSERT_EQ(recorder.failures().size(), 1u) << kind;
        EXPECT_EQ(recorder.failures()[0].kind, UpstreamFailure::Kind::LoginRefused);
        EXPECT_EQ(recorder.failures()[0].text, expected);
        ASSERT_TRUE(relay->state().last_failure);
        EXPECT_EQ(relay->state().last_failure->text, expected);

        // A new setting is told again; the right login clears the state.
        relay->set_upstream(wrong);
        FetchOptions tunnel;
        tunnel.way = "http-tunnel";
        fetch_through(relay->port(), url(), tunnel);
        recorder.wait_for_failures(2);
        relay->set_upstream(c.upstream);
        EXPECT_FALSE(relay->state().last_failure);
        const std::size_t served = service_.requests().size();
        EXPECT_EQ(fetch_through(relay->port(), url()).body, page_text());
        EXPECT_EQ(recorder.failures().size(), 2u);
        EXPECT_EQ(service_.requests().size(), served + 1);
        service_.answer_with(Answer::text(page_text(), "text/plain"));
    }
}

// TLS to the proxy goes no further than a certificate that its authority,
// its host name and its dates allow: the refusal is told once, and no
// request reaches the proxy.
TEST_F(RelayTest, ATlsProxyWhoseCertificateIsNotTrustedIsRefusedAndTold) {
    const LocalService other(local_service::Scheme::Https);
    struct Case {
        const char* why;
        std::string authority;  // "" = the system's
        ProxyEndpoint proxy;
    };
    for (const Case& c : {Case{"the system's authorities", "", proxies().tls_http()},
                          Case{"another authority", other.certificate_pem(), proxies().tls_http()},
                          Case{"an address the certificate does not name", proxies().tls_certificate_pem(),
                               proxies().misnamed_tls_http()}}) {
        const Upstream upstream = upstream_of(c.proxy, HttpsWay::Tls);
        RelaySettings settings = test_relay_settings(upstream);
        if (!c.authority.empty()) settings.tls_authority_file = testing::authority_file(c.authority);
        RelayRecorder recorder;
        const auto relay = Relay::start(settings, recorder.callbacks());
        for (const char* way : {"http", "http-tunnel", "socks5h"}) {
            FetchOptions options;
            options.way = way;
            const Fetched fetched = fetch_through(relay->port(), url(), options);
            EXPECT_NE(fetched.body, page_text()) << c.why << " " << way;
        }
        recorder.wait_for_failures(1);
        ASSERT_EQ(recorder.failures().size(), 1u) << c.why;
        const UpstreamFailure failure = recorder.failures()[0];
        EXPECT_EQ(failure.kind, UpstreamFailure::Kind::Unreachable) << c.why;
        const std::string told =
            "Proxy " + c.proxy.host + ":" + std::to_string(c.proxy.port) + " có chứng chỉ TLS không hợp lệ: ";
        EXPECT_EQ(failure.text.substr(0, told.size()), told) << c.why << ": " << failure.text;
        EXPECT_GT(failure.text.size(), told.size()) << c.why;
        EXPECT_TRUE(service_.requests().empty()) << c.why;
    }
}

TEST_F(RelayTest, AnUpstreamThatStallsEndsInAnswerAndIsTold) {
    SilentPort silent;
    for (const char* kind : {"http", "socks5"}) {
        RelayRecorder recorder;
        RelaySettings settings = test_relay_settings(upstream_for_row(kind, "127.0.0.1", silent.port(), "u", "p"));
        settings.connect_timeout = 200ms;
        settings.transfer_idle_timeout = 300ms;
        const auto relay = Relay::start(settings, recorder.callbacks());
        EXPECT_EQ(fetch_through(relay->port(), url()).status, 504) << kind;
        FetchOptions tunnel;
        tunnel.way = "http-tunnel";
        EXPECT_NE(fetch_through(relay->port(), url(), tunnel).error, "") << kind;
        recorder.wait_for_failures(1);
        ASSERT_EQ(recorder.failures().size(), 1u) << kind;
        EXPECT_EQ(recorder.failures()[0].kind, UpstreamFailure::Kind::Unreachable);
        EXPECT_EQ(recorder.failures()[0].text,
                  "Proxy 127.0.0.1:" + std::to_string(silent.port()) + " không trả lời");
        EXPECT_TRUE(testing::wait_until_idle(*relay));
    }
}

TEST_F(RelayTest, ADestinationThatBreaksOffEndsThatTransferOnly) {
    Answer broken = Answer::text(page_text(), "text/plain");
    broken.break_at = 1000;
    broken.close_at_break = true;
    service_.answer_with(broken);
    for (const NamedUpstream& upstream : every_kind_of_upstream()) {
        const auto relay = start(upstream.upstream);
        for (const char* way : {"http", "http-tunnel", "socks5h"}) {
            FetchOptions options;
            options.way = way;
            const Fetched fetched = fetch_through(relay->port(), url(), options);
            EXPECT_NE(fetched.error, "") << upstream.name << " " << way;
            EXPECT_LT(fetched.body.size(), page_text().size());
        }
        service_.answer_with(Answer::text(page_text(), "text/plain"));
        EXPECT_EQ(fetch_through(relay->port(), url()).body, page_text()) << upstream.name;
        EXPECT_TRUE(testing::wait_until_idle(*relay));
        service_.answer_with(broken);
    }
}

TEST_F(RelayTest, SwitchingUpstreamLeavesOpenTunnelsOnTheOldOne) {
    const auto relay = start(upstream_of(proxies().http()));
    RawConnection tunnel(relay->port());
    const std::string authority = "127.0.0.1:" + std::to_string(service_.port());
    ASSERT_TRUE(tunnel.send("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
    const std::string established =
        tunnel.read_at_least(std::string("HTTP/1.1 200 Connection established\r\n\r\n").size());
    ASSERT_EQ(established.substr(0, 12), "HTTP/1.1 200");

    // New connections go to the new upstream at once: one whose login fails.
    relay->set_upstream(with_password(upstream_of(proxies().socks5()), "wrong"));
    EXPECT_EQ(fetch_through(relay->port(), url()).status, 502);
    recorder_.wait_for_failures(1);
    EXPECT_EQ(recorder_.failures()[0].port, proxies().socks5().port);

    // The tunnel opened before goes on through tinyproxy.
    ASSERT_TRUE(tunnel.send("GET /in-tunnel HTTP/1.1\r\nHost: " + authority + "\r\nConnection: close\r\n\r\n"));
    const std::string answer = tunnel.read_until_closed();
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200");
    EXPECT_NE(answer.find(page_text()), std::string::npos);
}

struct BadInputCase {
    const char* why;
    std::string bytes;
    std::string answer_starts;  // "" = closed without a word
};

class BadInput : public RelayTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(BadInput, IsAnsweredAndClosedAndTheRelayGoesOn) {
    const BadInputCase& c = GetParam();
    RelaySettings settings = test_relay_settings(upstream_of(proxies().http()));
    settings.idle_timeout = 300ms;
    const auto relay = start(settings);
    std::string bytes = c.bytes;
    const std::string self = "127.0.0.1:" + std::to_string(relay->port());
    if (const auto at = bytes.find("SELF"); at != std::string::npos) bytes.replace(at, 4, self);
    RawConnection connection(relay->port());
    connection.send(bytes);
    const std::string answer = connection.read_until_closed();
    EXPECT_EQ(answer.substr(0, c.answer_starts.size()), c.answer_starts) << c.why;
    if (c.answer_starts.empty()) {
        EXPECT_EQ(answer, "") << c.why;
    }
    EXPECT_EQ(fetch_through(relay->port(), url()).body, page_text()) << c.why;
}

std::string huge_head() {
    std::string head = "GET http://127.0.0.1:1/ HTTP/1.1\r\n";
    while (head.size() < std::size_t{70} * 1024) head += "X-Padding: " + std::string(100, 'p') + "\r\n";
    return head + "\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    ::testing::Values(
        BadInputCase{"malformed request", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 "},
        BadInputCase{"garbage", "\x16\x03\x01 hello there\r\n\r\n", "HTTP/1.1 400 "},
        BadInputCase{"headers over 64 KiB", huge_head(), "HTTP/1.1 431 "}, BadInputCase{"nothing at all", "", ""},
        BadInputCase{"half a head, then silence", "GET http://127.0.0.1:1/ HTTP/1.1\r\nHo", ""},
        BadInputCase{"a request to the relay itself", "CONNECT SELF HTTP/1.1\r\n\r\n", "HTTP/1.1 508 "},
        BadInputCase{"SOCKS5 with a login only", std::string("\x05\x01\x02", 3), std::string("\x05\xFF", 2)},
        BadInputCase{"SOCKS5 BIND", std::string("\x05\x01\x00\x05\x02\x00\x01\x7f\x00\x00\x01\x00\x50", 13),
                     std::string("\x05\x00\x05\x07", 4)},
        BadInputCase{"SOCKS5 unknown address type", std::string("\x05\x01\x00\x05\x01\x00\x09\x01\x02", 9),
                     std::string("\x05\x00\x05\x08", 4)},
        BadInputCase{"SOCKS4 BIND", std::string("\x04\x02\x00\x50\x7f\x00\x00\x01\x00", 9),
                     std::string("\x00\x5b", 2)}),
    [](const ::testing::TestParamInfo<BadInputCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(RelayTest, AFloodOfConnectionsLeavesTheOthersWorking) {
    RelaySettings settings = test_relay_settings(upstream_of(proxies().http()));
    settings.max_connections = 64;
    // Only making room may free a slot here: a flood that outlasts the idle
    // time-out (a slow machine, Wine) would otherwise see its first
    // connections closed as idle and later ones taken without a refusal.
    settings.idle_timeout = std::chrono::hours(1);
    const auto relay = start(settings);
    const int kFlood = testing::connections_this_process_may_open(10000);
    std::mt19937 random(25);
    std::vector<std::unique_ptr<RawConnection>> flood;
    flood.reserve(kFlood);
    for (int i = 0; i < kFlood; ++i) {
        auto& connection = flood.emplace_back(std::make_unique<RawConnection>(relay->port()));
        // Some send nothing, some a few random bytes, some a head that never ends.
        if (i % 3 == 1) {
            std::string junk(1 + random() % 40, '\0');
            for (char& c : junk) c = static_cast<char>(random());
            if (junk[0] == 0x05 || junk[0] == 0x04) junk[0] = 'G';
            connection->send(junk);
        } else if (i % 3 == 2) {
            connection->send("GET http://127.0.0.1:1/ HTTP/1.1\r\nX: ");
        }
        if (i % 1000 == 999) {
            EXPECT_EQ(fetch_through(relay->port(), url()).body, page_text()) << i;
        }
    }
    EXPECT_EQ(fetch_through(relay->port(), url()).body, page_text());
    const RelayState state = relay->state();
    EXPECT_LE(state.connections_open, 2 * settings.max_connections);
    EXPECT_GE(state.connections_refused, static_cast<std::uint64_t>(kFlood - 2 * 64));
}

TEST_F(RelayTest, LocalDestinationsAndTheBypassListGoDirect) {
    // Through an upstream that refuses every login: only a direct
    // connection fetches the page.
    const Upstream refusing = with_password(upstream_of(proxies().http()), "wrong");
    struct Case {
        const char* why;
        bool local;
        const char* bypass;
        const char* host;
        bool direct;
    };
    for (const Case& c : {Case{"loopback address", true, "", "127.0.0.1", true},
                          Case{"single-label name", true, "", "localhost", true},
                          Case{"local bypass off", false, "", "127.0.0.1", false},
                          Case{"a range of the user's", false, "127.0.0.0/8", "127.0.0.1", true},
                          Case{"a name of the user's", false, "localhost", "localhost", true},
                          Case{"another range", false, "10.0.0.0/8", "127.0.0.1", false}}) {
        RelaySettings settings = test_relay_settings(refusing);
        settings.bypass_local_destinations = c.local;
        settings.bypass = BypassList::parse(c.bypass).list;
        const auto relay = start(settings);
        const std::string target = "http://" + std::string(c.host) + ":" + std::to_string(service_.port()) + "/";
        for (const char* way : {"http", "http-tunnel", "socks5h"}) {
            FetchOptions options;
            options.way = way;
            const Fetched fetched = fetch_through(relay->port(), target, options);
            EXPECT_EQ(fetched.body == page_text(), c.direct) << c.why << " " << way;
        }
    }
}

TEST_F(RelayTest, ItsStateAndLogSayWhatItDoesAndNoSecret) {
    const ProxyEndpoint& http = proxies().http();
    const ProxyEndpoint& socks = proxies().socks5();
    auto relay = start(upstream_of(http));
    const int port = relay->port();
    EXPECT_EQ(fetch_through(port, url()).body, page_text());
    ASSERT_TRUE(testing::wait_until_idle(*relay));
    RelayState state = relay->state();
    EXPECT_TRUE(state.running);
    EXPECT_EQ(state.port, port);
    EXPECT_EQ(state.upstream_kind, UpstreamKind::Http);
    EXPECT_EQ(state.upstream_host, "127.0.0.1");
    EXPECT_EQ(state.upstream_port, http.port);
    EXPECT_EQ(state.upstream_user, http.user);
    EXPECT_EQ(state.connections_total, 1u);
    EXPECT_GT(state.bytes_sent, 50u);
    EXPECT_GT(state.bytes_received, page_text().size());

    relay->set_upstream(upstream_of(socks));
    EXPECT_EQ(relay->state().upstream_kind, UpstreamKind::Socks5);
    relay->stop();
    EXPECT_FALSE(relay->state().running);
    const std::vector<std::string> lines = recorder_.log_lines();
    const std::string at = "127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{
            "Relay started on " + at + ", upstream http 127.0.0.1:" + std::to_string(http.port) + " (with login)",
            "Relay upstream changed to socks5 127.0.0.1:" + std::to_string(socks.port) + " (with login)",
            "Relay stopped (" + at + ")"}));
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find(http.password), std::string::npos);
        EXPECT_EQ(line.find(http.user), std::string::npos);
        EXPECT_EQ(line.find("/page"), std::string::npos);
    }
}

TEST_F(RelayTest, TakesTheGivenPortWhenFreeAndSaysWhenItWasNot) {
    std::uint16_t port = 0;
    {
        const auto first = start(upstream_of(proxies().http()));
        port = first->port();
    }
    RelaySettings settings = test_relay_settings(upstream_of(proxies().http()));
    settings.port = port;
    const auto again = start(settings);
    EXPECT_EQ(again->port(), port);
    EXPECT_FALSE(again->state().asked_port_was_busy);

    const auto beside = start(settings);
    EXPECT_NE(beside->port(), port);
    EXPECT_TRUE(beside->state().asked_port_was_busy);
    EXPECT_EQ(fetch_through(beside->port(), url()).body, page_text());

    settings.take_free_port_if_busy = false;
    EXPECT_THROW(start(settings), RelayError);
}

TEST_F(RelayTest, RefusesAnUpstreamItCannotSpeakAndKeepsTheOldOne) {
    const auto relay = start(upstream_of(proxies().http()));
    Upstream odd = upstream_of(proxies().http());
    odd.host = "bad host";
    EXPECT_THROW(relay->set_upstream(odd), RelayError);
    EXPECT_EQ(relay->state().upstream_host, "127.0.0.1");
    EXPECT_EQ(fetch_through(relay->port(), url()).body, page_text());
    EXPECT_THROW(Relay::start(test_relay_settings(odd)), RelayError);
}

}  // namespace
}  // namespace korvane
