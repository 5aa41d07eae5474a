// IP addresses as text: the forms inet_pton takes, and the near misses.
#include <string_view>

#include <gtest/gtest.h>

#include "common/ip_address.h"

namespace {

// One text and the verdict expected of each check. No row sets both flags: text that passes as
// IPv4 has to fail as IPv6, and the other way round.
struct Case {
    std::string_view text;
    bool ipv4;
    bool ipv6;
};

TEST(IpAddress, ReadsAsInetPtonDoes) {
    const Case cases[] = {
        {"1.2.3.4", true, false},
        {"0.0.0.0", true, false},
        {"255.255.255.255", true, false},
        {"256.1.1.1", false, false},
        {"01.2.3.4", false, false},  // a leading zero
        {"1.2.3", false, false},
        {"1.2.3.4.5", false, false},
        {"1.2.3.4 ", false, false},
        {"", false, false},
        {"::", false, true},
        {"::1", false, true},
        {"1::", false, true},
        {"2001:db8::1", false, true},
        {"2001:DB8:0:0:0:0:0:1", false, true},
        {"1:2:3:4:5:6:7::", false, true},
        {"::ffff:1.2.3.4", false, true},
        {"1:2:3:4:5:6:1.2.3.4", false, true},
        {"1:2:3:4:5:6:7:1.2.3.4", false, false},  // nine groups
        {"1:2:3:4:5:6:7:8:9", false, false},
        {"1:2:3:4:5:6:7::8", false, false},  // "::" for no group
        {"1:2:3:4:5:6:7", false, false},
        {"1::2::3", false, false},
        {":::", false, false},
        {":1::", false, false},
        {"1:", false, false},
        {"12345::", false, false},
        {"::g", false, false},
        {"::1.2.3.4:80", false, false},
        {"::01.2.3.4", false, false},
        {"fe80::1%eth0", false, false},
        {"[::1]", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(korvane::is_ipv4_address(c.text), c.ipv4) << c.text;
        EXPECT_EQ(korvane::is_ipv6_address(c.text), c.ipv6) << c.text;
    }
}

}  // namespace
