#include "system_proxy/system_proxy_switch.h"

#include <string>

namespace korvane {

SystemProxySwitch::SystemProxySwitch(std::shared_ptr<SystemProxyPlatform> platform, LogLine app_log)
    : platform_(std::move(platform)), app_log_(std::move(app_log)) {}

void SystemProxySwitch::set_system_proxy(std::string_view ip, std::int64_t port) {
    if (!platform_->is_windows()) throw SystemProxyError(std::string(kOnlyWindowsMessage));
    _apply_windows_proxy(ip, port);
}

void SystemProxySwitch::clear_system_proxy() {
    if (!platform_->is_windows()) throw SystemProxyError(std::string(kOnlyWindowsMessage));
    _disable_windows_proxy();
}

// TODO(system proxy issue): the registry steps.
void SystemProxySwitch::_apply_windows_proxy(std::string_view, std::int64_t) {}
void SystemProxySwitch::_disable_windows_proxy() {}

}  // namespace korvane
