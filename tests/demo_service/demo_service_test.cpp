/*
 * Runs the real client against a demo proxy service and compares what the client reports with the
 * service's own catalog. Requests go over the wire through ClientAgainstDemo, which starts a
 * service and points a client at it, while failure_of turns a refused call into text that can be
 * compared. The service has two shapes: a fixed list of twelve proxies, three of them on loopback
 * ports, and a generated list of a chosen size without listeners. Tests of the first shape rely on
 * its exact order ids and counts, so a change to the sample list has to be carried over here.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/korvane_client.h"
#include "tests/support/temp_program_dir.h"
#include "tools/demo_service/demo_service.h"

namespace korvane::demo {
namespace {

using korvane_client::KorvaneClient;
using korvane_client::KorvaneError;
using korvane_client::ProxyRecord;

// The message of the KorvaneError that call raises, or "" when none.
template <class Call>
std::string failure_of(Call&& call) {
    // Only a KorvaneError becomes text. Any other exception passes through and fails the calling
    // test, so it can't be mistaken for a refusal by the service.
    try {
        call();
    } catch (const KorvaneError& error) {
        return error.what();
    }
    return "";
}

// The real client, in its own program folder, pointed at one demo service.
struct ClientAgainstDemo {
    explicit ClientAgainstDemo(DemoOptions options = {}) : service(std::move(options)) {
        // The client is built with an empty address and token; the address is known only once the
        // service exists.
        client.api_base = service.base_url();
        client.api_token = std::string(kDemoToken);
    }
    // The order of these members matters: client takes its configuration path from dir, so dir has
    // to be built first. Destruction runs the other way, so the client goes before the service it
    // talks to, and the folder goes last.
    testing::TempProgramDir dir;
    DemoService service;
    KorvaneClient client{"", "", nullptr, std::nullopt, dir.file("korvane_config.json")};
};

// 0 when a TCP connection to 127.0.0.1:port opens, else errno.
int connect_error(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const int result = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // errno is saved before close, which may overwrite it.
    const int error = result == 0 ? 0 : errno;
    ::close(socket);
    return error;
}

TEST(DemoService, AnswersOnlyRequestsThatCarryTheToken) {
    // The service's own words, not its raw body.
    const std::string refused = "API HTTP 401: Token không hợp lệ.";
    const struct {
        const char* why;
        std::string token;
        std::string path_prefix;
        // The start of the expected failure, since the 404 text goes on after its prefix.
        std::string failure_start;  // "" for success
    } cases[] = {
        {"another token", "demo-token-korvane-0002", "", refused},
        {"letter case counts", "DEMO-TOKEN-KORVANE-0001", "", refused},
        {"no scheme word is expected", "Bearer demo-token-korvane-0001", "", refused},
        {"a path it does not serve", "demo-token-korvane-0001", "/v2", "API HTTP 404: "},
        {"the demo token", "demo-token-korvane-0001", "", ""},
    };
    // One client and one service take all the rows. The last row succeeds after 4 x 3 = 12 failed
    // calls, so a refusal must leave nothing behind that blocks a later good token.
    ClientAgainstDemo demo;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        demo.client.api_token = c.token;
        demo.client.api_base = demo.service.base_url() + c.path_prefix;
        const std::string failures[] = {
            failure_of([&] { demo.client.list_proxies(); }),
            failure_of([&] { demo.client.rotate_proxy(10001, 31001); }),
            failure_of([&] { demo.client.status_proxy(10001, 31001); }),
        };
        for (const auto& failure : failures) {
            // Success needs its own branch: every text starts with "", so starts_with would accept
            // a failure here.
            if (c.failure_start.empty()) {
                EXPECT_EQ(failure, "");
            } else {
                EXPECT_TRUE(failure.starts_with(c.failure_start)) << failure;
            }
        }
    }
}

// Rotate and status name a proxy by order id and port: no two may share both.
TEST(DemoCatalog, OrderIdAndPortNameOneProxy) {
    const LoopbackListeners local(2);
    // Both sources are checked, the sample list with its loopback ports and a generated list large
    // enough for a numbering scheme to wrap round and repeat itself.
    const std::vector<DemoProxy> lists[] = {
        sample_proxies({local.listening_ports(), local.refusing_port()}),
        generated_proxies(120000),
    };
    for (const auto& list : lists) {
        std::set<std::pair<std::int64_t, int>> keys;
        for (const auto& proxy : list) {
            // Without an order id there is no pair to look up, so such proxies can't clash.
            if (!proxy.order_id) continue;
            // insert reports false in second when the pair is already there. The same port under
            // two orders is allowed, as is one order with many ports.
            EXPECT_TRUE(keys.insert({*proxy.order_id, proxy.port}).second) << proxy.ip;
        }
    }
}

TEST(DemoService, ListsAboutADozenProxiesOfEveryKind) {
    ClientAgainstDemo demo;
    const std::vector<ProxyRecord> records = demo.client.list_proxies();
    ASSERT_EQ(records.size(), 12u);

    std::map<std::string, int> per_order;
    int rotating = 0, with_login = 0, local = 0;
    for (const auto& record : records) {
        // dump gives the key as text, so 10001 is counted under "10001" and a missing order id
        // under "null". The groups add up to the whole list: 3 + 4 + 2 + 3 = 12.
        per_order[record.order_id.dump()]++;
        if (record.proxyType == 1) rotating++;
        if (record.username.is_string() && record.password.is_string()) with_login++;
        if (record.order_id.is_null()) {
            EXPECT_EQ(record.ip, "127.0.0.1");
            local++;
        }
        EXPECT_TRUE(record.port.is_number_integer());
        EXPECT_TRUE(record.protocol.is_string());
    }
    EXPECT_EQ(per_order, (std::map<std::string, int>{{"10001", 3}, {"10002", 4}, {"10003", 2}, {"null", 3}}));
    EXPECT_EQ(rotating, 3);
    EXPECT_EQ(with_login, 5);
    EXPECT_EQ(local, 3);
}

TEST(DemoService, FiltersTheListByOrderId) {
    const struct {
        Json order_id;
        // An unknown order gives an empty list, not a failure. A null id means no filter and
        // brings back all 12, including the three proxies that belong to no order.
        std::size_t count;
    } cases[] = {{10001, 3}, {10002, 4}, {10003, 2}, {99999, 0}, {nullptr, 12}};
    ClientAgainstDemo demo;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order_id.dump());
        demo.client.order_id = c.order_id;
        const auto records = demo.client.list_proxies();
        EXPECT_EQ(records.size(), c.count);
        // Without a filter the records carry differing ids, so there is no single id to compare
        // them with.
        if (c.order_id.is_null()) continue;
        for (const auto& record : records) EXPECT_EQ(record.order_id, c.order_id);
    }
}

TEST(DemoService, RotatesRotatingProxiesAndChangesNothing) {
    ClientAgainstDemo demo;
    const auto before = demo.client.list_proxies();
    for (const auto& record : before) {
        if (record.order_id.is_null()) continue;
        SCOPED_TRACE(record.raw.dump());
        if (record.proxyType == 1) {
            const Json answer = demo.client.rotate_proxy(record.order_id, record.port);
            // A missing "success" reads as false and fails the check.
            EXPECT_EQ(answer.value("success", false), true);
        } else {
            EXPECT_EQ(failure_of([&] { demo.client.rotate_proxy(record.order_id, record.port); }),
                      "Proxy tĩnh không rotate được.");
        }
    }
    // The order exists but has no proxy on port 9, so both values have to match for a proxy to be
    // found.
    EXPECT_EQ(failure_of([&] { demo.client.rotate_proxy(10001, 9); }),
              "Không tìm thấy proxy với order_id và port này.");

    const auto after = demo.client.list_proxies();
    ASSERT_EQ(after.size(), before.size());
    // Records are compared by position and in their raw form, so a changed order or a changed
    // field fails as well. The size check above keeps the index within before.
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].raw, before[i].raw);
}

TEST(DemoService, StatusIsLiveForSomeAndDeadForOthers) {
    ClientAgainstDemo demo;
    int live = 0, dead = 0;
    for (const DemoProxy& proxy : demo.service.proxies()) {
        if (!proxy.order_id) continue;
        const Json answer = demo.client.status_proxy(*proxy.order_id, proxy.port);
        // The member has to be present before the const answer is indexed with it, as that form of
        // [] can't add a missing key.
        ASSERT_TRUE(answer.contains("live")) << answer.dump();
        EXPECT_EQ(answer["live"], proxy.live) << proxy.ip;
        (proxy.live ? live : dead)++;
    }
    // Without these two counts, a catalog with proxies of one state only would pass the loop
    // above.
    EXPECT_GT(live, 0);
    EXPECT_GT(dead, 0);
    EXPECT_EQ(failure_of([&] { demo.client.status_proxy(10003, 1); }),
              "Không tìm thấy proxy với order_id và port này.");
}

TEST(DemoService, LocalProxiesAreRealLoopbackPorts) {
    ClientAgainstDemo demo;
    const LoopbackListeners* listeners = demo.service.listeners();
    // The pointer is null for a service with a generated list, so it is checked before use.
    ASSERT_NE(listeners, nullptr);
    ASSERT_EQ(listeners->listening_ports().size(), 2u);
    // More connections than the listening backlog: each one is accepted and
    // closed, so the ports stay live however often they are checked.
    for (int round = 0; round < 100; ++round) {
        // 100 rounds over two ports open 200 connections, each closed by connect_error before the
        // next.
        for (const int port : listeners->listening_ports()) ASSERT_EQ(connect_error(port), 0) << port;
    }
    EXPECT_EQ(connect_error(listeners->refusing_port()), ECONNREFUSED);

    std::vector<int> listed;
    for (const auto& record : demo.client.list_proxies()) {
        if (record.order_id.is_null()) listed.push_back(record.port.get<int>());
    }
    // The vectors are compared in order: the list has to show the listening ports first and the
    // refusing one last.
    std::vector<int> expected = listeners->listening_ports();
    expected.push_back(listeners->refusing_port());
    EXPECT_EQ(listed, expected);
}

TEST(DemoService, ServesAGeneratedListOfTheGivenSize) {
    DemoOptions options;
    options.size = 5000;
    ClientAgainstDemo demo(options);
    EXPECT_EQ(demo.service.listeners(), nullptr);
    const auto records = demo.client.list_proxies();
    ASSERT_EQ(records.size(), 5000u);
    int rotating = 0;
    for (const auto& record : records) {
        // Each generated proxy has an order id, which is what allows the lookup of the last one
        // below.
        ASSERT_TRUE(record.order_id.is_number_integer());
        if (record.proxyType == 1) rotating++;
    }
    EXPECT_EQ(rotating, 2500);
    // The last entry shows that a lookup reaches the far end of a long list.
    const auto& last = demo.service.proxies().back();
    EXPECT_TRUE(demo.client.status_proxy(*last.order_id, last.port).contains("live"));
}

}  // namespace
}  // namespace korvane::demo
