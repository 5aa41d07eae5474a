// The Windows build under Wine cannot start Debian's proxies: the test stage
// starts them on the Linux host (korvane_test_proxies_host) and names their
// ports in the environment.
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>

#include "tests/support/local_proxies.h"

namespace korvane::testing {

namespace {

std::map<std::string, int> stage_ports() {
    const char* value = std::getenv(kProxiesVariable);
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string(kProxiesVariable) +
                                 " is not set: this build's tests need the proxies that "
                                 "scripts/test-stages/20-windows.sh starts (korvane_test_proxies_host)");
    }
    std::map<std::string, int> ports;
    std::istringstream words(value);
    for (std::string word; words >> word;) {
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos) continue;
        ports[word.substr(0, equals)] = std::stoi(word.substr(equals + 1));
    }
    for (const char* name : {"http", "socks5", "socks5-odd", "https-tls"}) {
        if (ports.count(name) == 0) throw std::runtime_error(std::string(kProxiesVariable) + " names no " + name);
    }
    return ports;
}

}  // namespace

struct TestProxies::Processes {};

TestProxies::TestProxies() {
    const auto ports = stage_ports();
    http_ = {"http", "127.0.0.1", ports.at("http"), kHttpProxyUser, kHttpProxyPassword};
    socks5_ = {"socks5", "127.0.0.1", ports.at("socks5"), kSocksProxyUser, kSocksProxyPassword};
    odd_socks5_ = {"socks5", "127.0.0.1", ports.at("socks5-odd"), kOddSocksProxyUser, kOddSocksProxyPassword};
    tls_http_ = {"https", "127.0.0.1", ports.at("https-tls"), kHttpProxyUser, kHttpProxyPassword};
}

TestProxies::~TestProxies() = default;

}  // namespace korvane::testing
