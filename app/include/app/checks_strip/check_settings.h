#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "app/settings/window_settings.h"
#include "checks/check_runner.h"

namespace korvane_pc {

// A whole-number setting of bulk checks, as the settings dialog labels it.
struct NumberSetting {
    const SettingKey* key;
    const char* label;
};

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
    {&setting::kDirectInFlight, "Kết nối trực tiếp cùng lúc"},
    {&setting::kServiceInFlight, "Lệnh API status cùng lúc"},
    {&setting::kTimeoutSeconds, "Thời gian chờ mỗi địa chỉ (giây)"},
    {&setting::kProxyInFlight, "Check qua proxy cùng lúc"},
    {&setting::kProxyTimeoutSeconds, "Thời gian chờ check qua proxy (giây)"},
}};

inline constexpr const char* kCheckUrlLabel = "Check URL (qua proxy)";

// The stored check URL as the next batch fetches it, encoded; the default
// when there is none or it is not usable (a hand-edited file).
std::string check_url_setting(const WindowSettings& settings);

// What the next batch runs with.
CheckSettings check_settings(const WindowSettings& settings);

}  // namespace korvane_pc
