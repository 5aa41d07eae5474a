/*
 * Checks how the stored Windows proxy setting is turned into a SystemProxyState, against a fake
 * platform that takes preset values and records the calls made on it. A table of cases feeds one
 * parameterized test, which stores the values, reads the state and then examines the call record.
 * Two further tests cover a platform that is not Windows and a key or value that fails to be read.
 */
#include "system_proxy/system_proxy_state.h"

#include <cctype>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/fake_system_proxy_platform.h"

namespace korvane {
namespace {

using testing::FakeSystemProxyPlatform;
using Kind = SystemProxyState::Kind;

// An empty enable or server leaves that value unset in the fake, which is how an absent registry
// value is arranged. The text in why also becomes the test name, so it must stay unique once its
// blanks have been replaced.
struct StateCase {
    const char* why;
    std::optional<RegistryValue> enable;
    std::optional<RegistryValue> server;
    SystemProxyState expected;
};

class SystemProxyStateTest : public ::testing::TestWithParam<StateCase> {};

TEST_P(SystemProxyStateTest, ReadsWhatTheRegistryHolds) {
    const StateCase& c = GetParam();
    FakeSystemProxyPlatform fake;
    if (c.enable) fake.set_value("ProxyEnable", *c.enable);
    if (c.server) fake.set_value("ProxyServer", *c.server);

    EXPECT_EQ(read_system_proxy_state(fake), c.expected);
    // Read only, through one key opened for reading and closed again.
    EXPECT_EQ(fake.calls().front(), "open_key(read)");
    EXPECT_EQ(fake.calls().back(), "close_key");
    EXPECT_EQ(fake.open_key_count(), 0U);
    // rfind from position 0 can match only at the start of the text, so npos means that the call
    // is not a write such as set_dword(ProxyEnable, 1).
    for (const std::string& call : fake.calls()) EXPECT_EQ(call.rfind("set_", 0), std::string::npos) << call;
}

const RegistryValue kOne = std::uint64_t{1};
const RegistryValue kZero = std::uint64_t{0};

// Entries that agree collapse to the bare address, while differing ones stay whole, with only the
// outer blanks trimmed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemProxyStateTest,
    ::testing::Values(StateCase{"as this program writes it",
                                kOne,
                                std::string("http=10.0.0.5:3128;https=10.0.0.5:3128"),
                                {Kind::On, "10.0.0.5:3128", {}}},
                      StateCase{"one address for every protocol",
                                kOne,
                                std::string("proxy.lan:8080"),
                                {Kind::On, "proxy.lan:8080", {}}},
                      StateCase{"different addresses are shown whole",
                                kOne,
                                std::string(" http=a:1; https=b:2 "),
                                {Kind::On, "http=a:1; https=b:2", {}}},
                      StateCase{"switched off keeps the last address unshown",
                                kZero,
                                std::string("http=a:1;https=a:1"),
                                {Kind::Off, {}, {}}},
                      StateCase{"nothing set at all", std::nullopt, std::nullopt, {Kind::Off, {}, {}}},
                      StateCase{"on without an address", kOne, std::nullopt, {Kind::On, {}, {}}},
                      StateCase{
                          "ProxyEnable as a text", std::string("1"), std::string("a:1"), {Kind::On, "a:1", {}}},
                      StateCase{"ProxyEnable of another type is off",
                                RawRegistryValue{3, {1}},
                                std::string("a:1"),
                                {Kind::Off, {}, {}}}),
    [](const ::testing::TestParamInfo<StateCase>& info) {
        std::string name;
        // googletest takes only letters, digits and underscores in a test name: "on without an
        // address" becomes on_without_an_address.
        for (const char* c = info.param.why; *c != '\0'; ++c) name += std::isalnum(*c) != 0 ? *c : '_';
        return name;
    });

TEST(SystemProxyStateFailures, OffWindowsNothingIsRead) {
    FakeSystemProxyPlatform fake;
    fake.set_windows(false);
    // The empty call record below shows that the platform is asked before a key is opened.
    EXPECT_EQ(read_system_proxy_state(fake), (SystemProxyState{Kind::NotWindows, {}, {}}));
    EXPECT_TRUE(fake.calls().empty());
}

TEST(SystemProxyStateFailures, AKeyOrValueThatCannotBeReadSaysWhy) {
    FakeSystemProxyPlatform fake;
    fake.fail_open(KeyAccess::Read, "access denied");
    EXPECT_EQ(read_system_proxy_state(fake), (SystemProxyState{Kind::Unreadable, {}, "access denied"}));

    // ProxyEnable reads as 1 here, yet the failing ProxyServer makes the whole state Unreadable
    // instead of On. The key must be closed on this path too.
    FakeSystemProxyPlatform value_fails;
    value_fails.set_value("ProxyEnable", kOne);
    value_fails.fail_read("ProxyServer", "bad value");
    EXPECT_EQ(read_system_proxy_state(value_fails), (SystemProxyState{Kind::Unreadable, {}, "bad value"}));
    EXPECT_EQ(value_fails.open_key_count(), 0U);
}

}  // namespace
}  // namespace korvane
