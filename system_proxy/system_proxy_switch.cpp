/*
 * Writes the proxy values to the registry and then notifies WinINet. The public methods refuse
 * other systems and pass on to the underscored ones, which do not test the platform themselves.
 * Those wrap the write and its notification in one lambda, which is run directly or handed to the
 * guard together with the values it would write.
 */
#include "system_proxy/system_proxy_switch.h"

#include <exception>
#include <string>

#include "internet_settings_key.h"
#include "proxy_server_value.h"
#include "system_proxy/direct_route_guard.h"

namespace korvane {

SystemProxySwitch::SystemProxySwitch(std::shared_ptr<SystemProxyPlatform> platform, LogLine app_log,
                                     std::shared_ptr<DirectRouteGuard> guard)
    : platform_(std::move(platform)), app_log_(std::move(app_log)), guard_(std::move(guard)) {}

void SystemProxySwitch::set_system_proxy(std::string_view ip, std::int64_t port) {
    if (!platform_->is_windows()) throw SystemProxyError(std::string(kOnlyWindowsMessage));
    _apply_windows_proxy(ip, port);
}

void SystemProxySwitch::clear_system_proxy() {
    if (!platform_->is_windows()) throw SystemProxyError(std::string(kOnlyWindowsMessage));
    _disable_windows_proxy();
}

void SystemProxySwitch::_apply_windows_proxy(std::string_view host, std::int64_t port) {
    // Built before the guard or the key is reached, so a refused host or port changes nothing.
    const std::string server = proxy_server_value(host, port);
    // Captures by reference, so it may only run before this method returns.
    const auto write = [&] {
        {
            // A failed write closes the key on the way out and goes to the
            // caller; nothing is notified then.
            InternetSettingsKey key(*platform_, KeyAccess::SetValue);
            key.set_dword("ProxyEnable", 1);
            key.set_string("ProxyServer", server);
        }
        notify("[WARN] InternetSetOption enable failed: ");
    };
    if (guard_) {
        guard_->write_or_defer({1, server}, write);
    } else {
        write();
    }
}

void SystemProxySwitch::_disable_windows_proxy() {
    const auto write = [&] {
        {
            InternetSettingsKey key(*platform_, KeyAccess::SetValue);
            // Only the flag changes; the ProxyServer text stays in the registry.
            key.set_dword("ProxyEnable", 0);
        }
        notify("[WARN] InternetSetOption disable failed: ");
    };
    if (guard_) {
        guard_->write_or_defer({0, std::nullopt}, write);
    } else {
        write();
    }
}

void SystemProxySwitch::notify(std::string_view warning) {
    // The registry is already written by now, so a failure here must not reach the caller as a
    // failed switch.
    try {
        platform_->notify_settings_changed();
    } catch (const std::exception& error) {
        app_log_(std::string(warning) + error.what());
    }
}

}  // namespace korvane
