// A Windows program that follows the system proxy (WinINet with
// INTERNET_OPEN_TYPE_PRECONFIG) fetches a page of the local service once
// the system proxy points at the relay, on an http row, a socks5 row and an
// https row whose proxy speaks TLS, with their logins (tinyproxy, microsocks
// and a TLS front of tinyproxy, Linux processes on 127.0.0.1; the TLS is
// Schannel's); a wrong password is told as a login refusal; the hand-back
// puts the user's setting back.
#include <windows.h>

#include <wininet.h>

#include <gtest/gtest.h>

#include <string>

#include "relay/relay.h"
#include "system_proxy/platform.h"
#include "system_proxy/system_proxy_handback.h"
#include "system_proxy/system_proxy_state.h"
#include "system_proxy/system_proxy_switch.h"
#include "tests/relay/relay_test_support.h"
#include "tests/support/local_proxies.h"
#include "tests/support/temp_program_dir.h"
#include "tools/local_service/local_service.h"

namespace korvane {
namespace {

using korvane::local_service::Answer;
using korvane::local_service::LocalService;
using korvane::local_service::Scheme;
using testing::ProxyEndpoint;
using testing::RelayRecorder;
using testing::TestProxies;

const std::string kUsers = "http=10.0.0.5:3128;https=10.0.0.5:3128";

struct Fetched {
    DWORD status = 0;
    std::string body;
    DWORD error = 0;
};

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// As a browser of the PC would: WinINet's own reading of the system proxy.
Fetched fetch_as_windows_does(const std::string& url) {
    Fetched fetched;
    HINTERNET session = InternetOpenW(L"Korvane relay test", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (session == nullptr) {
        fetched.error = GetLastError();
        return fetched;
    }
    HINTERNET request = InternetOpenUrlW(session, wide(url).c_str(), nullptr, 0,
                                         INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
    if (request == nullptr) {
        fetched.error = GetLastError();
    } else {
        DWORD size = sizeof fetched.status;
        HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &fetched.status, &size, nullptr);
        char buffer[8192];
        DWORD read = 0;
        while (InternetReadFile(request, buffer, sizeof buffer, &read) && read > 0)
            fetched.body.append(buffer, read);
        InternetCloseHandle(request);
    }
    InternetCloseHandle(session);
    return fetched;
}

class WinInetThroughRelay : public ::testing::Test {
protected:
    void SetUp() override {
        service_.answer_with(Answer::text("Trang qua relay cho WinINet", "text/plain"));
        const auto key = platform_->open_key(kInternetSettingsKey, KeyAccess::SetValue);
        platform_->set_dword(key, "ProxyEnable", 1);
        platform_->set_string(key, "ProxyServer", kUsers);
        platform_->close_key(key);
    }

    // Use through the relay, as the window will do it.
    std::unique_ptr<Relay> use(const Upstream& upstream) {
        RelaySettings settings = testing::test_relay_settings(upstream);
        settings.tls_authority_file = testing::authority_file(TestProxies::shared().tls_certificate_pem());
        auto relay = Relay::start(settings, recorder_.callbacks());
        handback_.before_take("127.0.0.1", relay->port());
        SystemProxySwitch(platform_, [](std::string_view) {}).set_system_proxy("127.0.0.1", relay->port());
        return relay;
    }

    static Upstream upstream_of(const ProxyEndpoint& proxy, const std::string& password = {}) {
        return upstream_for_row(proxy.protocol, proxy.host, proxy.port, proxy.user,
                                password.empty() ? proxy.password : password, HttpsWay::Tls);
    }

    testing::TempProgramDir dir_;
    std::shared_ptr<SystemProxyPlatform> platform_ = make_native_platform();
    SystemProxyHandback handback_{platform_, nullptr, handback_journal_files()};
    LocalService service_;
    RelayRecorder recorder_;
};

TEST_F(WinInetThroughRelay, FetchesThePageOnRowsWithALogin) {
    const TestProxies& proxies = TestProxies::shared();
    for (const ProxyEndpoint* proxy : {&proxies.http(), &proxies.socks5(), &proxies.tls_http()}) {
        const auto relay = use(upstream_of(*proxy));
        const Fetched fetched = fetch_as_windows_does(service_.base_url() + "/wininet");
        EXPECT_EQ(fetched.error, 0u) << proxy->protocol;
        EXPECT_EQ(fetched.status, 200u) << proxy->protocol;
        EXPECT_EQ(fetched.body, "Trang qua relay cho WinINet") << proxy->protocol;
        // It went through the relay, and so through the row's proxy.
        EXPECT_GE(relay->state().connections_total, 1u) << proxy->protocol;
        EXPECT_GT(relay->state().bytes_received, 20u) << proxy->protocol;
        EXPECT_TRUE(recorder_.failures().empty()) << proxy->protocol;

        EXPECT_EQ(handback_.hand_back().kind, HandbackResult::Kind::HandedBack);
        EXPECT_EQ(read_system_proxy_state(*platform_).kind, SystemProxyState::Kind::Off);
    }
}

TEST_F(WinInetThroughRelay, AWrongPasswordIsToldAsALoginRefusal) {
    // tinyproxy refuses a wrong password on CONNECT (an https page); a plain
    // request would get its 401 page, which no proxy can tell from a site's.
    LocalService https(Scheme::Https);
    struct Case {
        const ProxyEndpoint* proxy;
        std::string url;
        std::string said;
    };
    for (const Case& c : {Case{&TestProxies::shared().http(), https.base_url() + "/", "(401)"},
                          Case{&TestProxies::shared().socks5(), service_.base_url() + "/", "(SOCKS5)"}}) {
        RelayRecorder recorder;
        auto relay = Relay::start(testing::test_relay_settings(upstream_of(*c.proxy, "wrong-password")),
                                  recorder.callbacks());
        handback_.before_take("127.0.0.1", relay->port());
        SystemProxySwitch(platform_, [](std::string_view) {}).set_system_proxy("127.0.0.1", relay->port());
        const Fetched fetched = fetch_as_windows_does(c.url);
        EXPECT_NE(fetched.body, "Trang qua relay cho WinINet");
        recorder.wait_for_failures(1);
        ASSERT_EQ(recorder.failures().size(), 1u);
        EXPECT_EQ(recorder.failures()[0].text,
                  "Proxy 127.0.0.1:" + std::to_string(c.proxy->port) + " từ chối đăng nhập " + c.said);
        handback_.hand_back();
    }
}

}  // namespace
}  // namespace korvane
