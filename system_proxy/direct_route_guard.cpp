#include "system_proxy/direct_route_guard.h"

namespace korvane {

DirectRouteGuard::DirectRouteGuard(std::shared_ptr<SystemProxyPlatform> platform, LogLine client_log,
                                   std::filesystem::path journal_file)
    : platform_(std::move(platform)), client_log_(std::move(client_log)),
      journal_file_(std::move(journal_file)) {}

// TODO(system proxy issue): read, switch off, restore, journal.
std::optional<DirectRouteGuard::Saved> DirectRouteGuard::suspend() { return std::nullopt; }
void DirectRouteGuard::restore(const Saved&) noexcept {}
void DirectRouteGuard::recover_interrupted_call() {}

}  // namespace korvane
