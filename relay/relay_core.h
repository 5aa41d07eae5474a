#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include "asio_config.h"
#include "byte_stream.h"
#include "relay/relay.h"

namespace korvane {

class ClientConnection;

// One upstream setting. The connections that started under it keep it to
// their end; reports are made once per setting.
struct UpstreamSetting {
    Upstream upstream;
    // Touched on the relay's thread only.
    mutable std::array<bool, 3> reported{};
};

// What the relay's connections share. Its event loop's thread is the only
// one to touch the connections; the rest is guarded as marked.
class RelayCore {
public:
    RelayCore(RelaySettings settings, RelayCallbacks callbacks);

    const RelaySettings& settings() const { return settings_; }
    asio::io_context& io() { return io_; }

    // Guarded: set from any thread, read at each new connection or request.
    std::shared_ptr<const UpstreamSetting> upstream() const;
    void set_upstream(std::shared_ptr<const UpstreamSetting> setting);
    std::shared_ptr<const BypassList> bypass() const;
    void set_bypass(std::shared_ptr<const BypassList> bypass);

    // Whether a destination goes direct rather than through the upstream.
    bool goes_direct(const Destination& destination) const;
    // Whether it is the relay itself (a request that would loop).
    bool is_self(const Destination& destination) const;

    // The relay's thread: keeps it as the last failure and tells the
    // callback, the first time for this setting and kind.
    void report(const UpstreamSetting& setting, const UpstreamFailure& failure);
    std::optional<UpstreamFailure> last_failure() const;
    void log(std::string_view line) const;

    // For TLS to the proxy; made at the first use. The relay's thread only.
    TlsClientContext& tls();

    // The relay's thread: the open connections, for stop().
    std::list<std::weak_ptr<ClientConnection>>& connections() { return connections_; }

    std::uint16_t port = 0;
    std::atomic<std::size_t> open{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::uint64_t> refused{0};
    std::atomic<std::uint64_t> bytes_sent{0};
    std::atomic<std::uint64_t> bytes_received{0};

private:
    const RelaySettings settings_;
    const RelayCallbacks callbacks_;
    mutable std::mutex mutex_;
    std::shared_ptr<const UpstreamSetting> upstream_;
    std::shared_ptr<const BypassList> bypass_;
    std::optional<UpstreamFailure> last_failure_;
    std::unique_ptr<TlsClientContext> tls_;
    std::list<std::weak_ptr<ClientConnection>> connections_;
    // Last: connections still held by its handlers end with it, and use
    // what is above.
    asio::io_context io_{1};
};

}  // namespace korvane
