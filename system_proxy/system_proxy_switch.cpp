#include "system_proxy/system_proxy_switch.h"

#include <exception>
#include <string>

#include "internet_settings_key.h"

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

void SystemProxySwitch::_apply_windows_proxy(std::string_view host, std::int64_t port) {
    std::string address(host);
    address += ':';
    address += std::to_string(port);
    {
        // A failed write closes the key on the way out and goes to the
        // caller; nothing is notified then.
        InternetSettingsKey key(*platform_, KeyAccess::SetValue);
        key.set_dword("ProxyEnable", 1);
        key.set_string("ProxyServer", "http=" + address + ";https=" + address);
    }
    notify("[WARN] InternetSetOption enable failed: ");
}

void SystemProxySwitch::_disable_windows_proxy() {
    {
        InternetSettingsKey key(*platform_, KeyAccess::SetValue);
        key.set_dword("ProxyEnable", 0);
    }
    notify("[WARN] InternetSetOption disable failed: ");
}

void SystemProxySwitch::notify(std::string_view warning) {
    try {
        platform_->notify_settings_changed();
    } catch (const std::exception& error) {
        app_log_(std::string(warning) + error.what());
    }
}

}  // namespace korvane
