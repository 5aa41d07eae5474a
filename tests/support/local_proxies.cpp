#include "tests/support/local_proxies.h"

namespace korvane::testing {

const TestProxies& TestProxies::shared() {
    static const TestProxies proxies;
    return proxies;
}

std::string TestProxies::ports_text() const {
    return "http=" + std::to_string(http_.port) + " socks5=" + std::to_string(socks5_.port) +
           " socks5-odd=" + std::to_string(odd_socks5_.port) + " https-tls=" + std::to_string(tls_http_.port) +
           " https-tls-misnamed=" + std::to_string(misnamed_tls_http_.port);
}

}  // namespace korvane::testing
