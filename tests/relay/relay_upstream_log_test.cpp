// Traffic through the relay reaches the destination through the upstream,
// as the proxies' own logs show (tinyproxy names every request it serves,
// also behind a TLS front, microsocks every connection it makes); names go
// to the upstream
// unresolved; a switch sends new connections to the new upstream while an
// open tunnel stays on the old one.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "relay/relay.h"
#include "tests/relay/relay_test_support.h"
#include "tests/support/local_proxies.h"
#include "tests/support/tls_front.h"
#include "tools/local_service/local_service.h"

namespace korvane {
namespace {

using korvane::local_service::Answer;
using korvane::local_service::LocalService;
using testing::fetch_through;
using testing::FetchOptions;
using testing::ProxyProcess;
using testing::RawConnection;

// The proxies are started with this login and the upstream settings carry it. The local programs
// below send none, so the relay has to add it.
constexpr const char* kUser = "relay-user";
constexpr const char* kPassword = "relay-pw.9";

// Moves on by one character after a hit, so overlapping matches count too: "aa" is found twice in
// "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Waits until the proxy's log holds the line `count` times; a hang guard,
// never a verdict.
bool log_shows(const ProxyProcess& proxy, const std::string& part, std::size_t count = 1) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (count_of(proxy.log(), part) < count) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Each test gets its own proxies and a service set to answer "trang": that body shows the service
// was reached, and the proxy logs show by which way.
class UpstreamLog : public ::testing::Test {
protected:
    void SetUp() override {
        service_.answer_with(Answer::text("trang", "text/plain"));
        tinyproxy_ = ProxyProcess::tinyproxy(kUser, kPassword, true);
        microsocks_ = ProxyProcess::microsocks(kUser, kPassword);
        tls_front_ = std::make_unique<testing::TlsFront>(tinyproxy_->port());
    }
    Upstream http() const { return upstream_for_row("http", "127.0.0.1", tinyproxy_->port(), kUser, kPassword); }
    // tinyproxy behind TLS, its certificate trusted as the only authority.
    RelaySettings tls_settings() const {
        RelaySettings settings = testing::test_relay_settings(
            upstream_for_row("https", "127.0.0.1", tls_front_->port(), kUser, kPassword, HttpsWay::Tls));
        settings.tls_authority_file = testing::authority_file(tls_front_->certificate_pem());
        return settings;
    }
    Upstream socks() const {
        return upstream_for_row("socks5", "127.0.0.1", microsocks_->port(), kUser, kPassword);
    }
    std::string authority() const { return "127.0.0.1:" + std::to_string(service_.port()); }

    // Destroyed from the last to the first: the TLS front goes before the proxy behind it, and the
    // service goes after them all.
    LocalService service_;
    std::unique_ptr<ProxyProcess> tinyproxy_;
    std::unique_ptr<ProxyProcess> microsocks_;
    std::unique_ptr<testing::TlsFront> tls_front_;
};

TEST_F(UpstreamLog, EveryWayInGoesThroughTinyproxy) {
    struct Case {
        const char* way;
        std::string logged;  // what tinyproxy's log says of it
    };
    // Plain http reaches the proxy as a GET with the full URL. The other ways become a CONNECT
    // that names only host and port, so their three log lines are alike.
    const std::vector<Case> cases = {Case{"http", "GET http://" + authority() + "/via-http HTTP/1.1"},
                                     Case{"http-tunnel", "CONNECT " + authority() + " HTTP/1.1"},
                                     Case{"socks5h", "CONNECT " + authority() + " HTTP/1.1"},
                                     Case{"socks4a", "CONNECT " + authority() + " HTTP/1.1"}};
    // Straight, and through TLS to the proxy.
    for (const RelaySettings& settings : {testing::test_relay_settings(http()), tls_settings()}) {
        const auto relay = Relay::start(settings);
        const std::string kind(upstream_kind_name(settings.upstream.kind));
        for (const Case& c : cases) {
            // Earlier lines stay in the log, so one more than before is asked for. The CONNECT
            // line must show at least once after http-tunnel, twice after socks5h and three times
            // after socks4a, and the TLS round counts on from there.
            const std::size_t before = count_of(tinyproxy_->log(), c.logged);
            FetchOptions options;
            options.way = c.way;
            EXPECT_EQ(fetch_through(relay->port(), service_.base_url() + "/via-" + c.way, options).body, "trang")
                << kind << " " << c.way;
            EXPECT_TRUE(log_shows(*tinyproxy_, c.logged, before + 1))
                << kind << " " << c.way << ": " << tinyproxy_->log();
        }
    }
    const auto relay = Relay::start(testing::test_relay_settings(http()));
    // A name the local program gives goes to the upstream as it is.
    const std::string by_name = "http://localhost:" + std::to_string(service_.port()) + "/by-name";
    FetchOptions socks;
    socks.way = "socks5h";
    EXPECT_EQ(fetch_through(relay->port(), by_name, socks).body, "trang");
    EXPECT_TRUE(log_shows(*tinyproxy_, "CONNECT localhost:" + std::to_string(service_.port())));
    EXPECT_EQ(fetch_through(relay->port(), by_name).body, "trang");
    EXPECT_TRUE(log_shows(*tinyproxy_, "GET " + by_name));
}

TEST_F(UpstreamLog, EveryWayInGoesThroughMicrosocks) {
    const auto relay = Relay::start(testing::test_relay_settings(socks()));
    const std::string logged = "connected to " + authority();
    // The line is the same for every way in, so it must appear 1, 2, 3 and then 4 times; a fetch
    // that made no upstream connection of its own would fall short.
    std::size_t made = 0;
    for (const char* way : {"http", "http-tunnel", "socks5h", "socks4a"}) {
        FetchOptions options;
        options.way = way;
        EXPECT_EQ(fetch_through(relay->port(), service_.base_url() + "/", options).body, "trang") << way;
        EXPECT_TRUE(log_shows(*microsocks_, logged, ++made)) << way << ": " << microsocks_->log();
    }
}

TEST_F(UpstreamLog, ASwitchSendsNewConnectionsToTheNewUpstreamAndLeavesTheTunnel) {
    const auto relay = Relay::start(testing::test_relay_settings(http()));
    RawConnection tunnel(relay->port());
    ASSERT_TRUE(tunnel.send("CONNECT " + authority() + " HTTP/1.1\r\n\r\n"));
    ASSERT_EQ(tunnel.read_at_least(12).substr(0, 12), "HTTP/1.1 200");
    // Waits for the tunnel's entry before the switch, so that it cannot turn up later and upset
    // the request count taken below.
    ASSERT_TRUE(log_shows(*tinyproxy_, "CONNECT " + authority()));

    relay->set_upstream(socks());
    const std::size_t tinyproxy_requests = count_of(tinyproxy_->log(), "Request (");
    EXPECT_EQ(fetch_through(relay->port(), service_.base_url() + "/after").body, "trang");
    EXPECT_TRUE(log_shows(*microsocks_, "connected to " + authority()));
    EXPECT_EQ(count_of(tinyproxy_->log(), "Request ("), tinyproxy_requests);

    // Goes through the tunnel opened before the switch. "Connection: close" asks the service to
    // end the connection, which is what lets read_until_closed return before its guard.
    ASSERT_TRUE(tunnel.send("GET /old HTTP/1.1\r\nHost: " + authority() + "\r\nConnection: close\r\n\r\n"));
    const std::string answer = tunnel.read_until_closed();
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200");
    EXPECT_NE(answer.find("trang"), std::string::npos);
    // The one connection is that of /after; a second would mean that the tunnel's traffic had
    // moved to the new upstream.
    EXPECT_EQ(count_of(microsocks_->log(), "connected to"), 1u);
}

}  // namespace
}  // namespace korvane
