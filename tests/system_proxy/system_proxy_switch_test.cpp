/*
 * Drives SystemProxySwitch against a fake platform and checks the order of the registry and
 * notification calls, the values left behind and the lines sent to the application log. When all
 * goes well, the key is opened for writing, the values are set, the key is closed, and only then
 * are the two InternetSetOptionW calls made. Registry failures and refused arguments surface as
 * SystemProxyError, whereas a missing wininet.dll leaves just a warning line.
 */
#include "system_proxy/system_proxy_switch.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/fake_system_proxy_platform.h"

namespace korvane {
namespace {

using ::testing::ElementsAre;
using testing::FakeSystemProxyPlatform;
using ::testing::IsEmpty;

// Members are initialized in declaration order, so fake and app_log exist before the switch that
// uses them. The callback stores each line as a string of its own, because a string_view may not
// outlive the call.
class SystemProxySwitchTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeSystemProxyPlatform> fake = std::make_shared<FakeSystemProxyPlatform>();
    std::vector<std::string> app_log;
    SystemProxySwitch proxy_switch{fake, [this](std::string_view line) { app_log.emplace_back(line); }};
};

TEST_F(SystemProxySwitchTest, OffWindowsBothOperationsFailWithTheFixedTextAndTouchNothing) {
    fake->set_windows(false);
    // A preset of 1 would expose a clear_system_proxy that wrote its 0 before failing.
    fake->set_value("ProxyEnable", std::uint64_t{1});
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"set_system_proxy", [&] { proxy_switch.set_system_proxy("10.0.0.5", 3128); }},
        // The Windows text comes first, whatever the address.
        {"set_system_proxy of a refused address", [&] { proxy_switch.set_system_proxy("a;b=c", 0); }},
        {"clear_system_proxy", [&] { proxy_switch.clear_system_proxy(); }},
    };
    for (const auto& [name, operation] : operations) {
        try {
            operation();
            // ADD_FAILURE does not end the test, so the remaining operations are still tried.
            ADD_FAILURE() << name << " did not fail";
        } catch (const SystemProxyError& error) {
            EXPECT_STREQ(error.what(), "Auto System Proxy chỉ hỗ trợ Windows.") << name;
        }
    }
    EXPECT_THAT(fake->calls(), IsEmpty());
    EXPECT_THAT(app_log, IsEmpty());
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{1}));
}

TEST_F(SystemProxySwitchTest, SwitchingOnWritesBothValuesAndNotifiesAfterTheKeyIsClosed) {
    // Both values start out different from the expected ones, so a write that never happened
    // cannot pass.
    fake->set_setting(std::uint64_t{0}, std::string("http=old:1;https=old:1"));

    proxy_switch.set_system_proxy("10.0.0.5", 3128);

    // ElementsAre compares the whole list in order: an extra call fails the test, and so does a
    // notification sent before close_key. A program that rereads the setting when notified thus
    // finds both values in place.
    EXPECT_THAT(fake->calls(), ElementsAre("open_key(set_value)", "set_dword(ProxyEnable, 1)",
                                           "set_string(ProxyServer, \"http=10.0.0.5:3128;https=10.0.0.5:3128\")",
                                           "close_key", "InternetSetOptionW(39)", "InternetSetOptionW(37)"));
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{1}));
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(std::string("http=10.0.0.5:3128;https=10.0.0.5:3128")));
    EXPECT_EQ(fake->open_key_count(), 0u);
    EXPECT_THAT(app_log, IsEmpty());
}

// Only a host name or an IP address and a port of 1 to 65535 reach
// ProxyServer: anything else could add entries of its own to the user's
// system proxy. A refused address leaves the registry untouched.
TEST_F(SystemProxySwitchTest, WritesOnlyAHostNameOrIpAddressAndAPortInRange) {
    struct Accepted {
        std::string host;
        std::int64_t port;
        std::string server;
    };
    // An IPv6 address gets brackets so that its own colons stay apart from the port: 2001:db8::1
    // with 8080 gives [2001:db8::1]:8080, and a host that already has brackets gets no second
    // pair. Letter case and letters outside ASCII are written as given. The ports 1 and 65535 are
    // the two ends of the range.
    const Accepted accepted[] = {
        {"proxy.example", 1, "http=proxy.example:1;https=proxy.example:1"},
        {"proxy-1.example_net", 65535, "http=proxy-1.example_net:65535;https=proxy-1.example_net:65535"},
        {"192.0.2.10", 8080, "http=192.0.2.10:8080;https=192.0.2.10:8080"},
        {"LOCALHOST", 3128, "http=LOCALHOST:3128;https=LOCALHOST:3128"},
        {"prøxy.việt", 8080, "http=prøxy.việt:8080;https=prøxy.việt:8080"},
        {"2001:db8::1", 8080, "http=[2001:db8::1]:8080;https=[2001:db8::1]:8080"},
        {"[2001:db8::1]", 8080, "http=[2001:db8::1]:8080;https=[2001:db8::1]:8080"},
        {"::1", 80, "http=[::1]:80;https=[::1]:80"},
        {"1:2:3:4:5:6:7:8", 80, "http=[1:2:3:4:5:6:7:8]:80;https=[1:2:3:4:5:6:7:8]:80"},
        {"::ffff:192.0.2.1", 80, "http=[::ffff:192.0.2.1]:80;https=[::ffff:192.0.2.1]:80"},
    };
    for (const auto& c : accepted) {
        proxy_switch.set_system_proxy(c.host, c.port);
        // The fake is shared by all rows and each call overwrites the previous address, so the
        // value is compared at once.
        EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(c.server)) << c.host << " " << c.port;
    }

    const std::string bad_host = " không hợp lệ: chỉ nhận tên máy hoặc địa chỉ IP.";
    struct Refused {
        std::string host;
        std::int64_t port;
        std::string error;
    };
    const Refused refused[] = {
        {"1.2.3.4:1;socks=203.0.113.9", 1, "Host \"1.2.3.4:1;socks=203.0.113.9\"" + bad_host},
        {"http://203.0.113.60", 1080, "Host \"http://203.0.113.60\"" + bad_host},
        {"a=b", 80, "Host \"a=b\"" + bad_host},
        {"user@proxy.example", 80, "Host \"user@proxy.example\"" + bad_host},
        {"", 80, "Host \"\"" + bad_host},
        {" host with blanks ", 80, "Host \" host with blanks \"" + bad_host},
        {"proxy\n.example", 80, "Host \"proxy\n.example\"" + bad_host},
        {"\u00a0proxy.example", 80, "Host \"\u00a0proxy.example\"" + bad_host},
        {"[proxy.example]", 80, "Host \"[proxy.example]\"" + bad_host},
        {"[2001:db8::1", 80, "Host \"[2001:db8::1\"" + bad_host},
        {"2001:db8::1::2", 80, "Host \"2001:db8::1::2\"" + bad_host},
        {"1:2:3:4:5:6:7:8:9", 80, "Host \"1:2:3:4:5:6:7:8:9\"" + bad_host},
        {"2001:db8::1]:80;x=[::1", 80, "Host \"2001:db8::1]:80;x=[::1\"" + bad_host},
        {"fe80::1%eth0", 80, "Host \"fe80::1%eth0\"" + bad_host},
        {"::ffff:192.0.2.256", 80, "Host \"::ffff:192.0.2.256\"" + bad_host},
        {"proxy.example", 0, "Port 0 không hợp lệ: chỉ nhận 1-65535."},
        {"proxy.example", -1, "Port -1 không hợp lệ: chỉ nhận 1-65535."},
        {"proxy.example", 65536, "Port 65536 không hợp lệ: chỉ nhận 1-65535."},
        {"proxy.example", 70000, "Port 70000 không hợp lệ: chỉ nhận 1-65535."},
        {"a;b", 0, "Host \"a;b\"" + bad_host},
    };
    // The accepted rows have left their own address and calls behind. Known old values and an
    // empty record make the checks after the loop show only what the refused calls did.
    fake->set_setting(std::uint64_t{0}, std::string("http=old:1;https=old:1"));
    fake->clear_calls();
    for (const auto& c : refused) {
        try {
            proxy_switch.set_system_proxy(c.host, c.port);
            ADD_FAILURE() << c.host << " " << c.port << " was written";
        } catch (const SystemProxyError& error) {
            EXPECT_EQ(error.what(), c.error);
        }
    }
    EXPECT_THAT(fake->calls(), IsEmpty());
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{0}));
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(std::string("http=old:1;https=old:1")));
    EXPECT_THAT(app_log, IsEmpty());
}

// The second call finds ProxyEnable already 0 and must still write and notify: the switch does not
// skip work by comparing with the stored value. ProxyServer keeps its address throughout, so
// switching off loses nothing but the flag.
TEST_F(SystemProxySwitchTest, SwitchingOffSetsOnlyProxyEnableAndNotifiesEveryTime) {
    fake->set_setting(std::uint64_t{1}, std::string("http=10.0.0.5:3128;https=10.0.0.5:3128"));

    proxy_switch.clear_system_proxy();
    proxy_switch.clear_system_proxy();

    EXPECT_THAT(fake->calls(), ElementsAre("open_key(set_value)", "set_dword(ProxyEnable, 0)", "close_key",
                                           "InternetSetOptionW(39)", "InternetSetOptionW(37)",
                                           "open_key(set_value)", "set_dword(ProxyEnable, 0)", "close_key",
                                           "InternetSetOptionW(39)", "InternetSetOptionW(37)"));
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{0}));
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(std::string("http=10.0.0.5:3128;https=10.0.0.5:3128")));
    EXPECT_THAT(app_log, IsEmpty());
}

// No exception is expected here, and one would fail the test. The registry is written before the
// notification is tried, so the setting holds even when the notification cannot be sent.
TEST_F(SystemProxySwitchTest, UnreachableWininetOnlyWarnsInTheApplicationLog) {
    fake->set_wininet_missing(true);

    proxy_switch.set_system_proxy("10.0.0.5", 3128);
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{1}));
    EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(std::string("http=10.0.0.5:3128;https=10.0.0.5:3128")));

    proxy_switch.clear_system_proxy();
    EXPECT_EQ(fake->value("ProxyEnable"), RegistryValue(std::uint64_t{0}));

    // One line for each operation, although a notification that works makes two calls.
    EXPECT_THAT(app_log, ElementsAre("[WARN] InternetSetOption enable failed: fake: wininet.dll not found",
                                     "[WARN] InternetSetOption disable failed: fake: wininet.dll not found"));
    EXPECT_EQ(fake->open_key_count(), 0u);
}

TEST_F(SystemProxySwitchTest, RegistryFailuresReachTheCallerAfterTheKeyIsClosedAndNothingIsNotified) {
    // arrange plants the failure in the fake and act runs the operation that meets it. calls is
    // the full expected record, which also shows how far the operation came.
    struct Case {
        const char* why;
        std::function<void(FakeSystemProxyPlatform&)> arrange;
        std::function<void(SystemProxySwitch&)> act;
        std::vector<std::string> calls;
        RegistryValue enable_after;
    };
    const std::string old_server = "http=old:1;https=old:1";
    // A key that never opened has no close_key in its record; the other rows must end with it.
    // ProxyEnable is written before ProxyServer and is not put back when the second write fails,
    // so the second row ends with 1 beside the old address. The fake records a write even when it
    // makes it fail.
    const Case cases[] = {
        {"on: key cannot be opened",
         [](auto& fake) { fake.fail_open(KeyAccess::SetValue, "no access"); },
         [](auto& s) { s.set_system_proxy("10.0.0.5", 3128); },
         {"open_key(set_value)"},
         std::uint64_t{0}},
        {"on: ProxyServer cannot be written, ProxyEnable stays 1",
         [](auto& fake) { fake.fail_write("ProxyServer", "no access"); },
         [](auto& s) { s.set_system_proxy("10.0.0.5", 3128); },
         {"open_key(set_value)", "set_dword(ProxyEnable, 1)",
          "set_string(ProxyServer, \"http=10.0.0.5:3128;https=10.0.0.5:3128\")", "close_key"},
         std::uint64_t{1}},
        {"off: ProxyEnable cannot be written",
         [](auto& fake) { fake.fail_write("ProxyEnable", "no access"); },
         [](auto& s) { s.clear_system_proxy(); },
         {"open_key(set_value)", "set_dword(ProxyEnable, 0)", "close_key"},
         std::uint64_t{0}},
    };
    for (const auto& c : cases) {
        // Fresh objects for each row, since a planted failure would otherwise carry over into the
        // next one. They hide the fixture's members of the same name.
        auto fake = std::make_shared<FakeSystemProxyPlatform>();
        fake->set_setting(std::uint64_t{0}, old_server);
        c.arrange(*fake);
        std::vector<std::string> log;
        SystemProxySwitch proxy_switch(fake, [&](std::string_view line) { log.emplace_back(line); });

        try {
            c.act(proxy_switch);
            ADD_FAILURE() << c.why << ": no failure";
        } catch (const SystemProxyError& error) {
            // The platform's failure text reaches the caller unchanged, without a prefix.
            EXPECT_STREQ(error.what(), "no access") << c.why;
        }
        EXPECT_EQ(fake->calls(), c.calls) << c.why;
        EXPECT_EQ(fake->value("ProxyEnable"), c.enable_after) << c.why;
        EXPECT_EQ(fake->value("ProxyServer"), RegistryValue(old_server)) << c.why;
        EXPECT_EQ(fake->open_key_count(), 0u) << c.why;
        // A registry failure is reported by the exception alone and leaves no line in the log.
        EXPECT_THAT(log, IsEmpty()) << c.why;
    }
}

}  // namespace
}  // namespace korvane
