#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "system_proxy/platform.h"

namespace korvane {

using LogLine = std::function<void(std::string_view)>;

inline constexpr std::string_view kOnlyWindowsMessage = "Auto System Proxy chỉ hỗ trợ Windows.";

class DirectRouteGuard;

// Turns the per-user Windows system proxy on to one host and port, or off.
// Failures are SystemProxyError with a text for the user; warnings go to the
// application log through app_log.
class SystemProxySwitch {
public:
    // guard: the process's direct route guard, when service calls run
    // through one. Its lock keeps a switch apart from its suspensions and
    // restores; while it holds the system proxy off, a switch changes what
    // it puts back rather than the registry.
    SystemProxySwitch(std::shared_ptr<SystemProxyPlatform> platform, LogLine app_log,
                      std::shared_ptr<DirectRouteGuard> guard = nullptr);

    // Refuses a host that is not a host name or IP address, and a port
    // outside 1..65535.
    void set_system_proxy(std::string_view ip, std::int64_t port);
    void clear_system_proxy();

    void _apply_windows_proxy(std::string_view host, std::int64_t port);
    void _disable_windows_proxy();

private:
    // The WinINet notification; its failure only leaves the warning line.
    void notify(std::string_view warning);

    std::shared_ptr<SystemProxyPlatform> platform_;
    LogLine app_log_;
    std::shared_ptr<DirectRouteGuard> guard_;
};

}  // namespace korvane
