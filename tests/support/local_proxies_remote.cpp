// The Windows build under Wine cannot start Debian's proxies: the test stage
// starts them on the Linux host (korvane_test_proxies_host) and names their
// ports in the environment.
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>

#include "common/path_text.h"
#include "tests/support/local_proxies.h"
#include "tests/support/temp_program_dir.h"

namespace korvane::testing {

namespace {

// What one run's environment value says: a port for each proxy name and, when given, the file with
// the TLS proxy's certificate.
struct StageProxies {
    std::map<std::string, int> ports;
    std::string certificate_file;  // a path on the Linux host
};

// Splits the variable at whitespace into NAME=VALUE words, so no value can hold a space. From
// "http=4001 socks5=4002" it gets ports["http"] = 4001 and ports["socks5"] = 4002. A name given
// twice keeps its last value.
StageProxies stage_proxies() {
    const char* value = std::getenv(kProxiesVariable);
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string(kProxiesVariable) +
                                 " is not set: this build's tests need the proxies that "
                                 "scripts/test-stages/20-windows.sh starts (korvane_test_proxies_host)");
    }
    StageProxies stage;
    std::istringstream words(value);
    for (std::string word; words >> word;) {
        // Only the first '=' splits, so a certificate path may hold others. A word without one is
        // passed over.
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = word.substr(0, equals);
        if (name == kTlsCertificateWord) {
            stage.certificate_file = word.substr(equals + 1);
        } else {
            // std::stoi throws when the value does not start with a number.
            stage.ports[name] = std::stoi(word.substr(equals + 1));
        }
    }
    // Checked here so that a missing proxy is named in the error, and ports.at() in the
    // constructor finds each name.
    for (const char* name : {"http", "socks5", "socks5-odd", "https-tls", "https-tls-misnamed"}) {
        if (stage.ports.count(name) == 0) {
            throw std::runtime_error(std::string(kProxiesVariable) + " names no " + name);
        }
    }
    return stage;
}

}  // namespace

// Empty here: the proxies belong to the host, so this object neither starts nor ends them.
struct TestProxies::Processes {};

TestProxies::TestProxies() {
    const StageProxies stage = stage_proxies();
    const auto& ports = stage.ports;
    http_ = {"http", "127.0.0.1", ports.at("http"), kHttpProxyUser, kHttpProxyPassword};
    socks5_ = {"socks5", "127.0.0.1", ports.at("socks5"), kSocksProxyUser, kSocksProxyPassword};
    odd_socks5_ = {"socks5", "127.0.0.1", ports.at("socks5-odd"), kOddSocksProxyUser, kOddSocksProxyPassword};
    tls_http_ = {"https", "127.0.0.1", ports.at("https-tls"), kHttpProxyUser, kHttpProxyPassword};
    misnamed_tls_http_ = {"https", "127.0.0.2", ports.at("https-tls-misnamed"), kHttpProxyUser,
                          kHttpProxyPassword};
    // Wine's drive Z: is the host's root.
    if (!stage.certificate_file.empty())
        tls_certificate_pem_ = read_file(path_from_utf8("Z:" + stage.certificate_file));
}

TestProxies::~TestProxies() = default;

}  // namespace korvane::testing
