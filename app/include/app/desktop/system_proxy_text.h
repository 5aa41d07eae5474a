#pragma once

#include <string>

#include "system_proxy/system_proxy_state.h"

namespace korvane_pc {

// What the system proxy is, as one line for the Token tab (beside "Disable
// Proxy") and the tray menu: "System Proxy: 10.0.0.5:3128", "System Proxy:
// tắt", ... An address from the registry is shown with its control
// characters as escapes and cut after 80 characters.
std::string system_proxy_line(const korvane::SystemProxyState& state);

// The tray icon's tooltip: "Korvane – 10.0.0.5:3128", "Korvane – không dùng
// proxy", ...
std::string system_proxy_tooltip(const korvane::SystemProxyState& state);

}  // namespace korvane_pc
