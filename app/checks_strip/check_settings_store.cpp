#include "app/checks_strip/check_settings_store.h"

#include <chrono>

#include <QString>

namespace korvane_pc {

int number_setting(const WindowSettings& settings, const NumberSetting& setting) {
    const QVariant stored = settings.value(QString::fromLatin1(setting.key));
    bool ok = false;
    const int value = stored.toString().trimmed().toInt(&ok);
    if (!ok || value < setting.minimum || value > setting.maximum) return setting.fallback;
    return value;
}

CheckSettings check_settings(const WindowSettings& settings) {
    const auto number = [&settings](check_setting::Index index) {
        return number_setting(settings, kCheckNumberSettings[index]);
    };
    CheckSettings checks;
    checks.direct_in_flight = static_cast<std::size_t>(number(check_setting::DirectInFlight));
    checks.service_in_flight = static_cast<std::size_t>(number(check_setting::ServiceInFlight));
    checks.address_timeout = std::chrono::seconds(number(check_setting::TimeoutSeconds));
    return checks;
}

}  // namespace korvane_pc
