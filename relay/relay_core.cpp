#include "relay_core.h"

namespace korvane {

RelayCore::RelayCore(RelaySettings settings, RelayCallbacks callbacks)
    : settings_(std::move(settings)), callbacks_(std::move(callbacks)) {}

std::shared_ptr<const UpstreamSetting> RelayCore::upstream() const {
    const std::lock_guard lock(mutex_);
    return upstream_;
}

void RelayCore::set_upstream(std::shared_ptr<const UpstreamSetting> setting) {
    const std::lock_guard lock(mutex_);
    upstream_ = std::move(setting);
    // A failure of the old upstream says nothing of the new one.
    last_failure_.reset();
}

std::shared_ptr<const BypassList> RelayCore::bypass() const {
    const std::lock_guard lock(mutex_);
    return bypass_;
}

void RelayCore::set_bypass(std::shared_ptr<const BypassList> bypass) {
    const std::lock_guard lock(mutex_);
    bypass_ = std::move(bypass);
}

bool RelayCore::goes_direct(const Destination& destination) const {
    if (settings_.bypass_local_destinations && is_local_destination(destination)) return true;
    const auto list = bypass();
    return list && list->matches(destination);
}

bool RelayCore::is_self(const Destination& destination) const {
    if (destination.port != port) return false;
    if (destination.type == Destination::Type::Name) {
        return destination.host == "localhost" || destination.host == "localhost.";
    }
    std::error_code error;
    const asio::ip::address address = asio::ip::make_address(destination.host, error);
    if (error) return false;
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).is_loopback();
    }
    return address.is_loopback() || address.is_unspecified();
}

void RelayCore::report(const UpstreamSetting& setting, const UpstreamFailure& failure) {
    {
        const std::lock_guard lock(mutex_);
        // Only a failure of the upstream in use is the relay's state.
        if (upstream_.get() == &setting) last_failure_ = failure;
    }
    auto& told = setting.reported.at(static_cast<std::size_t>(failure.kind));
    if (told) return;
    told = true;
    if (callbacks_.upstream_failure) callbacks_.upstream_failure(failure);
}

std::optional<UpstreamFailure> RelayCore::last_failure() const {
    const std::lock_guard lock(mutex_);
    return last_failure_;
}

void RelayCore::log(std::string_view line) const {
    if (callbacks_.log) callbacks_.log(line);
}

TlsClientContext& RelayCore::tls() {
    if (!tls_) tls_ = std::make_unique<TlsClientContext>(settings_.tls_authority_file);
    return *tls_;
}

}  // namespace korvane
