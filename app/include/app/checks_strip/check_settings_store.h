#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include <QString>

#include "app/window/window_settings.h"
#include "checks/check_runner.h"

namespace korvane_pc {

// A whole-number setting of korvane_pc.ini.
struct NumberSetting {
    const char* key;
    // As the settings dialog labels it.
    const char* label;
    int minimum;
    int maximum;
    int fallback;
};

// How bulk checks run, in korvane_pc.ini. The single double-click Check
// keeps its own 5 seconds.
namespace check_setting {
enum Index : std::size_t {
    DirectInFlight,
    ServiceInFlight,
    TimeoutSeconds,
    ProxyInFlight,
    ProxyTimeoutSeconds,
    Count
};
}  // namespace check_setting

inline constexpr std::array<NumberSetting, check_setting::Count> kCheckNumberSettings = {{
    {"checks/direct_in_flight", "Kết nối trực tiếp cùng lúc", 1, 1000, 64},
    {"checks/service_in_flight", "Lệnh API status cùng lúc", 1, 32, 4},
    {"checks/timeout_seconds", "Thời gian chờ mỗi địa chỉ (giây)", 1, 60, 5},
    {"checks/proxy_in_flight", "Check qua proxy cùng lúc", 1, 1000, 64},
    {"checks/proxy_timeout_seconds", "Thời gian chờ check qua proxy (giây)", 1, 120, 10},
}};

// What a check through the proxy fetches.
inline constexpr const char* kCheckUrlKey = "checks/check_url";
inline constexpr const char* kCheckUrlLabel = "Check URL (qua proxy)";
inline constexpr const char* kDefaultCheckUrl = "https://api.ipify.org";

// The URL a check through the proxy can fetch, encoded as it goes on the
// wire: http:// or https:// with a host. Nothing for any other text.
std::optional<std::string> usable_check_url(const QString& text);
// The stored check URL as the next batch fetches it; the default when there
// is none or it is not usable (a hand-edited file).
std::string check_url_setting(const WindowSettings& settings);

// The stored value; the fallback when there is none, or it is no whole
// number in the setting's range (a hand-edited file).
int number_setting(const WindowSettings& settings, const NumberSetting& setting);

// What the next batch runs with.
CheckSettings check_settings(const WindowSettings& settings);

}  // namespace korvane_pc
