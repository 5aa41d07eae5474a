#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/demo_service/demo_catalog.h"
#include "tools/demo_service/loopback_listeners.h"
#include "tools/local_service/local_service.h"

namespace korvane::demo {

// The token the demo service accepts unless told otherwise. Not a secret: it
// guards only a service on the user's own loopback, and the start script
// writes it into the demo copy's configuration file.
inline constexpr std::string_view kDemoToken = "demo-token-korvane-0001";

struct DemoOptions {
    std::string token = std::string(kDemoToken);
    // Serve this many generated proxies instead of the sample list.
    std::optional<std::size_t> size;
};

// A local stand-in for the Korvane service on http://127.0.0.1 (ephemeral
// port): POST "/proxy/list", "/proxy/rotate" and "/proxy/status", answered
// only when the Authorization header is the token, in the answer shapes the
// client reads. Rotation succeeds for a rotating proxy and changes nothing.
class DemoService {
public:
    explicit DemoService(DemoOptions options = {});
    ~DemoService();
    DemoService(const DemoService&) = delete;
    DemoService& operator=(const DemoService&) = delete;

    std::string base_url() const { return service_.base_url(); }
    const std::string& token() const { return token_; }
    const std::vector<DemoProxy>& proxies() const { return proxies_; }
    // The real loopback ports of the sample list (none for a generated list).
    const LoopbackListeners* listeners() const { return listeners_ ? &*listeners_ : nullptr; }

    // Stops answering; also done on destruction.
    void stop() { service_.stop(); }

private:
    local_service::Answer answer(const local_service::RecordedRequest& request) const;
    local_service::Answer list(const Json& payload) const;
    local_service::Answer rotate(const Json& payload) const;
    local_service::Answer status(const Json& payload) const;
    const DemoProxy* find(const Json& payload) const;

    std::string token_;
    std::optional<LoopbackListeners> listeners_;
    std::vector<DemoProxy> proxies_;
    std::map<std::pair<std::int64_t, std::int64_t>, std::size_t> by_order_and_port_;
    // The unfiltered answer, made before the service's address is given out,
    // so that a client timing a load times its own work.
    std::shared_ptr<const std::string> full_list_body_;
    // Last, so that it stops answering before the rest goes.
    local_service::LocalService service_;
};

}  // namespace korvane::demo
