// Service calls from several threads at once, as a batch of checks makes
// them beside the window's own: one direct route guard for all of them, the
// settings read once per call, and a call that is stopped halfway.
#include <atomic>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/korvane_client.h"
#include "system_proxy/direct_route_guard.h"
#include "system_proxy/guard_journal.h"
#include "system_proxy/system_proxy_switch.h"
#include "tests/client/client_test_support.h"
#include "tests/support/fake_system_proxy_platform.h"
#include "tests/support/temp_program_dir.h"
#include "tools/local_service/local_service.h"

namespace korvane_client {
namespace {

using korvane::RegistryValue;
using korvane::testing::client_log_lines;
using korvane::testing::FakeSystemProxyPlatform;
using korvane::testing::SilentPort;
using korvane::testing::TempProgramDir;

// What the fake system proxy holds before a fixture test begins, and what it must hold again after
// a stopped call.
const std::string kServer = "http=10.0.0.5:3128;https=10.0.0.5:3128";
const std::string kDisabling = "Temporarily disabling system proxy for API call...";
const std::string kRestoring = "Restoring previous system proxy after API call.";
// The body is exactly 15 bytes, blank before the brace included, to agree with its Content-Length.
// The tests expect it as {"live":true}, since the outcome is the parsed answer dumped again.
const std::string kAnswer =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 15\r\nConnection: close\r\n\r\n"
    "{\"live\": true }";

// What a status call on its own thread ended in.
class StatusCall {
public:
    explicit StatusCall(KorvaneClient& client, std::stop_token stop = {})
        : thread_([this, &client, stop = std::move(stop)] {
              // Standard exceptions end here as text, because one that leaves a thread's function
              // ends the program. CallStopped is caught first, so a stop keeps its own wording.
              try {
                  outcome_ = "answer " + client.status_proxy(12, 8080, stop).dump();
              } catch (const CallStopped& stopped) {
                  outcome_ = std::string("stopped: ") + stopped.what();
              } catch (const KorvaneError& error) {
                  outcome_ = "KorvaneError: " + error.message();
              } catch (const std::exception& error) {
                  outcome_ = std::string("other failure: ") + error.what();
              }
          }) {}
    StatusCall(const StatusCall&) = delete;
    StatusCall& operator=(const StatusCall&) = delete;
    // Destroying a std::thread that is still joinable ends the program, so a test that leaves
    // early waits for the call here.
    ~StatusCall() {
        if (thread_.joinable()) thread_.join();
    }

    // Joins before reading, so the text is complete and no longer written to. A second call finds
    // nothing to join and returns the same text.
    const std::string& outcome() {
        if (thread_.joinable()) thread_.join();
        return outcome_;
    }

private:
    // Must stay ahead of thread_: members are built in this order, and the thread writes the
    // outcome as soon as it starts.
    std::string outcome_;
    std::thread thread_;
};

class ConcurrentCallsTest : public ::testing::Test {
protected:
    TempProgramDir dir;
    std::shared_ptr<FakeSystemProxyPlatform> fake = std::make_shared<FakeSystemProxyPlatform>();
    std::shared_ptr<korvane::DirectRouteGuard> guard = make_direct_route_guard(fake);
    SilentPort port;
    // Declared last, because it is built from the port's address and the folder's path.
    KorvaneClient client{port.base_url(), "tok_1234567890abcdef", nullptr, std::nullopt,
                         dir.file("korvane_config.json")};

    void SetUp() override {
        // The system proxy begins switched on, so the guard has something to switch off and
        // restore.
        fake->set_setting(std::uint64_t{1}, kServer);
        client.set_direct_route_guard(guard);
        // Far beyond the test: the calls end by their answer or their stop.
        client.set_request_timeout(std::chrono::minutes(10));
    }
};

TEST_F(ConcurrentCallsTest, AStoppedCallEndsAsStoppedAfterTheGuardHasRestored) {
    std::stop_source stop;
    StatusCall call(client, stop.get_token());
    // The stop must meet a call that is already out, so it waits for the request's first bytes.
    // The result is kept and checked later, so that the stop is requested even if the wait failed.
    const bool asked = port.wait_for_request();
    stop.request_stop();

    EXPECT_EQ(call.outcome(), "stopped: the call was stopped before its answer");
    EXPECT_TRUE(asked);
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{1}));
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(kServer));
    // The order matters: the proxy is restored before the stop is logged.
    EXPECT_EQ(client_log_lines(),
              (std::vector<std::string>{
                  "REQUEST POST " + port.base_url() + "/proxy/status",
                  "Headers: {'Content-Type': 'application/json', 'Authorization': 'tok_12...(hidden)'}",
                  R"(Payload: {"order_id": 12, "port": 8080})", kDisabling, kRestoring,
                  "STOPPED (request): the call was stopped before its answer"}));
    EXPECT_FALSE(std::filesystem::exists(GUARD_JOURNAL_FILE()));
}

// Two calls overlap and the user picks a proxy (Use) while both are out:
// the system proxy stays off until the last call is answered, then the
// user's choice is what it holds, not what the first call found.
TEST_F(ConcurrentCallsTest, AUseBetweenTwoOverlappingCallsIsWhatStaysAfterBoth) {
    // The switch shares the client's guard; that is how it can learn that calls are out and put
    // the change off.
    korvane::SystemProxySwitch proxy_switch(
        fake, [](std::string_view) {}, guard);
    const std::string used = "http=192.0.2.9:8080;https=192.0.2.9:8080";
    StatusCall first(client);
    StatusCall second(client);
    // One wait for each call, so that both are out when the proxy is changed.
    const bool asked = port.wait_for_request() && port.wait_for_request();

    proxy_switch.set_system_proxy("192.0.2.9", 8080);
    // Registry and journal are copied before the answer goes out, because the end of the calls
    // restores the one and removes the other.
    const auto registry_then = fake->values();
    const auto journal_then = korvane::read_journal(GUARD_JOURNAL_FILE());
    // Goes to both connections, as neither has been answered yet.
    port.answer(kAnswer);

    EXPECT_EQ(first.outcome(), R"(answer {"live":true})");
    EXPECT_EQ(second.outcome(), R"(answer {"live":true})");
    // Checked after both outcomes, when the two threads have been joined. The ASSERT keeps the
    // snapshots from being judged if the calls never overlapped.
    ASSERT_TRUE(asked);
    EXPECT_EQ(registry_then.at("ProxyEnable"), RegistryValue(std::uint64_t{0}));
    EXPECT_EQ(registry_then.at("ProxyServer"), RegistryValue(std::string()));
    ASSERT_TRUE(journal_then.has_value());
    // The journal already names the new choice instead of kServer, so a restore from it would give
    // the user's latest setting.
    EXPECT_EQ(journal_then->saved, (korvane::SavedProxySetting{std::uint64_t{1}, used}));
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{1}));
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(used));
    EXPECT_FALSE(std::filesystem::exists(GUARD_JOURNAL_FILE()));

    // Only the proxy lines are compared, because the request lines of two threads may come in
    // either order.
    std::vector<std::string> guard_lines;
    for (const auto& line : client_log_lines()) {
        if (line.starts_with("Temporarily") || line.starts_with("Restoring") || line.starts_with("System proxy")) {
            guard_lines.push_back(line);
        }
    }
    // One switch-off and one restore for two calls: the guard acts at the first and the last of
    // them.
    EXPECT_THAT(guard_lines,
                ::testing::ElementsAre(kDisabling,
                                       "System proxy switch deferred until the API call ends: ProxyEnable=1, "
                                       "ProxyServer=" +
                                           used,
                                       kRestoring));
}

// Settings changed on one thread while calls run on another: each call
// sends the token and the cookie of one and the same setting.
TEST(ConcurrentSettings, EachCallReadsTheSettingsOnce) {
    TempProgramDir dir;
    korvane::local_service::LocalService service;
    KorvaneClient client(service.base_url(), "token-a-0", nullptr, std::string("cookie-a-0"),
                         dir.file("korvane_config.json"));
    constexpr int kCalls = 20;
    std::atomic<bool> done{false};
    std::thread calls([&] {
        for (int i = 0; i < kCalls; ++i) client.status_proxy(12, 8080);
        done = true;
    });
    // Changes the settings for as long as the calls run. Odd rounds give "b-1", "b-3", even ones
    // "a-2", "a-4", so token and cookie of one round share an ending no other round has.
    for (int i = 1; !done; ++i) {
        const std::string which = (i % 2 ? "b-" : "a-") + std::to_string(i);
        // Held to the end of the round, so that a call cannot read between the two assignments and
        // pair a new token with an old cookie.
        const auto lock = client.settings_lock();
        client.api_token = "token-" + which;
        client.cookie = "cookie-" + which;
    }
    calls.join();

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(kCalls));
    for (const auto& request : requests) {
        const std::string token = request.header("Authorization").value_or("");
        ASSERT_TRUE(token.starts_with("token-")) << token;
        // substr(6) drops "token-": a request with "token-a-2" must carry "cookie-a-2". Any other
        // cookie means that the call mixed two settings.
        EXPECT_EQ(request.header("Cookie"), "cookie-" + token.substr(6));
    }
}

}  // namespace
}  // namespace korvane_client
