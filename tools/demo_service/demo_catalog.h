#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_value.h"

namespace korvane::demo {

// One proxy that the demo service sells.
struct DemoProxy {
    std::optional<std::int64_t> order_id;  // none: a proxy the customer runs himself
    std::int64_t id = 0;
    std::string ip;
    int port = 0;
    std::string protocol = "http";
    int proxy_type = 0;  // 1: rotating
    std::string username;
    std::string password;
    bool live = false;  // what "/proxy/status" answers
};

// Loopback ports that the sample list points at without an order id, so that
// the client checks them directly.
struct LocalPorts {
    std::vector<int> listening;  // a direct check finds these live
    int refusing = 0;            // and this one dead
};

// About a dozen proxies: rotating ones (proxyType 1), static ones, some with
// user name and password, spread over three orders, and the local ones.
std::vector<DemoProxy> sample_proxies(const LocalPorts& local);

// count generated proxies over a hundred orders, for the benchmarks.
std::vector<DemoProxy> generated_proxies(std::size_t count);

// The list item the service sends for one proxy.
Json list_item(const DemoProxy& proxy);

}  // namespace korvane::demo
