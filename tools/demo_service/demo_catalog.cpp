/*
 * Builds the proxy records that the demo service hands out and turns one record into its JSON list
 * item. One builder returns a fixed sample plus rows for the local ports it is given; the other
 * derives each record from its index alone, so the same count gives the same list every time.
 */
#include "tools/demo_service/demo_catalog.h"

namespace korvane::demo {

namespace {

// Leaves id at 0; sample_proxies numbers the rows once the list is complete.
DemoProxy proxy(std::optional<std::int64_t> order_id, std::string ip, int port, std::string protocol,
                int proxy_type, std::string username, std::string password, bool live) {
    DemoProxy p;
    p.order_id = order_id;
    p.ip = std::move(ip);
    p.port = port;
    p.protocol = std::move(protocol);
    p.proxy_type = proxy_type;
    p.username = std::move(username);
    p.password = std::move(password);
    p.live = live;
    return p;
}

}  // namespace

std::vector<DemoProxy> sample_proxies(const LocalPorts& local) {
    // Documentation addresses (RFC 5737): nothing real sits there, and the
    // client never connects to them, since rows with an order id are checked
    // through the service.
    std::vector<DemoProxy> proxies = {
        proxy(10001, "203.0.113.10", 31001, "http", 1, "rot_user01", "R0tate-pass-01", true),
        proxy(10001, "203.0.113.11", 31002, "http", 1, "rot_user02", "R0tate-pass-02", true),
        proxy(10001, "203.0.113.12", 31003, "socks5", 1, "", "", false),
        proxy(10002, "198.51.100.20", 8080, "http", 0, "demo_user", "Static-pass-20", true),
        proxy(10002, "198.51.100.21", 8081, "http", 0, "demo_user", "Static-pass-21", false),
        proxy(10002, "198.51.100.22", 3128, "https", 0, "demo_user", "Static-pass-22", true),
        proxy(10002, "198.51.100.23", 1080, "socks5", 0, "", "", false),
        proxy(10003, "192.0.2.30", 8000, "http", 0, "", "", true),
        proxy(10003, "192.0.2.31", 8001, "http", 0, "", "", false),
    };
    for (const int port : local.listening) {
        proxies.push_back(proxy(std::nullopt, "127.0.0.1", port, "http", 0, "", "", true));
    }
    proxies.push_back(proxy(std::nullopt, "127.0.0.1", local.refusing, "http", 0, "", "", false));
    // Ids follow the position in the list: with two listening ports there are 12 rows, numbered
    // 500 to 511.
    for (std::size_t i = 0; i < proxies.size(); ++i) proxies[i].id = 500 + static_cast<std::int64_t>(i);
    return proxies;
}

std::vector<DemoProxy> generated_proxies(std::size_t count) {
    std::vector<DemoProxy> proxies;
    proxies.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The benchmarking range 198.18.0.0/15 holds 131,072 addresses.
        const std::size_t host = i % 131072;
        // Ports repeat after 50,000 rows, and the order then moves up by a hundred: i = 7 gives
        // order 20008 and port 10007, i = 50007 gives order 20108 and the same port.
        DemoProxy p;
        // Order and port together name a proxy: no two share both.
        p.order_id = 20001 + static_cast<std::int64_t>(i % 100 + 100 * (i / 50000));
        p.id = 100000 + static_cast<std::int64_t>(i);
        // For i = 70000 the parts are 18 + 1, 273 % 256 = 17 and 112, which makes 198.19.17.112.
        // Addresses repeat after 131,072 rows.
        p.ip = "198." + std::to_string(18 + host / 65536) + "." + std::to_string(host / 256 % 256) + "." +
               std::to_string(host % 256);
        p.port = 10000 + static_cast<int>(i % 50000);
        p.proxy_type = i % 2 == 0 ? 1 : 0;
        if (i % 3 == 0) {
            p.username = "user" + std::to_string(i);
            p.password = "pass-" + std::to_string(i);
        }
        // Every fourth row is dead, starting with i = 3.
        p.live = i % 4 != 3;
        proxies.push_back(std::move(p));
    }
    return proxies;
}

// Optional parts are left out instead of being sent as null or empty text. The password goes only
// with a user name, and live is not part of the item: a client has to ask for the status.
Json list_item(const DemoProxy& proxy) {
    Json item = Json::object();
    item["id"] = proxy.id;
    if (proxy.order_id) item["order_id"] = *proxy.order_id;
    item["ip"] = proxy.ip;
    item["port"] = proxy.port;
    item["protocol"] = proxy.protocol;
    item["proxyType"] = proxy.proxy_type;
    if (!proxy.username.empty()) {
        item["username"] = proxy.username;
        item["password"] = proxy.password;
    }
    return item;
}

}  // namespace korvane::demo
