#include "app/checks_strip/check_settings.h"

#include <chrono>

namespace korvane_pc {

std::string check_url_setting(const WindowSettings& settings) {
    // The default is usable too.
    return usable_check_url(settings.text(setting::kCheckUrl)).value_or(setting::kCheckUrl.default_text);
}

CheckSettings check_settings(const WindowSettings& settings) {
    CheckSettings checks;
    checks.direct_in_flight = static_cast<std::size_t>(settings.number(setting::kDirectInFlight));
    checks.service_in_flight = static_cast<std::size_t>(settings.number(setting::kServiceInFlight));
    checks.address_timeout = std::chrono::seconds(settings.number(setting::kTimeoutSeconds));
    checks.proxy_in_flight = static_cast<std::size_t>(settings.number(setting::kProxyInFlight));
    checks.proxy_timeout = std::chrono::seconds(settings.number(setting::kProxyTimeoutSeconds));
    checks.check_url = check_url_setting(settings);
    return checks;
}

}  // namespace korvane_pc
