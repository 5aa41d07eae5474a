/*
 * Reads the check settings from the window's stored values and builds the CheckSettings a batch
 * runs with. Every value is validated on reading, so a hand-edited or missing entry falls back to
 * its default instead of reaching the runner.
 */
#include "app/checks_strip/check_settings_store.h"

#include <chrono>

#include <QString>
#include <QUrl>

namespace korvane_pc {

int number_setting(const WindowSettings& settings, const NumberSetting& setting) {
    const QVariant stored = settings.value(QString::fromLatin1(setting.key));
    bool ok = false;
    const int value = stored.toString().trimmed().toInt(&ok);
    // A number out of range is replaced by the fallback, not moved to the nearest limit: with a
    // range of 1 to 100, a stored 500 gives the fallback, not 100.
    if (!ok || value < setting.minimum || value > setting.maximum) return setting.fallback;
    return value;
}

std::optional<std::string> usable_check_url(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Text without a scheme is refused here as well, because its scheme is empty.
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty()) return std::nullopt;
    // The result is the parsed address in encoded form, which may differ from the text typed.
    return url.toString(QUrl::FullyEncoded).toStdString();
}

std::string check_url_setting(const WindowSettings& settings) {
    const auto stored = usable_check_url(settings.value(QString::fromLatin1(kCheckUrlKey)).toString());
    return stored ? *stored : std::string(kDefaultCheckUrl);
}

CheckSettings check_settings(const WindowSettings& settings) {
    const auto number = [&settings](check_setting::Index index) {
        return number_setting(settings, kCheckNumberSettings[index]);
    };
    CheckSettings checks;
    checks.direct_in_flight = static_cast<std::size_t>(number(check_setting::DirectInFlight));
    checks.service_in_flight = static_cast<std::size_t>(number(check_setting::ServiceInFlight));
    checks.address_timeout = std::chrono::seconds(number(check_setting::TimeoutSeconds));
    checks.proxy_in_flight = static_cast<std::size_t>(number(check_setting::ProxyInFlight));
    checks.proxy_timeout = std::chrono::seconds(number(check_setting::ProxyTimeoutSeconds));
    checks.check_url = check_url_setting(settings);
    return checks;
}

}  // namespace korvane_pc
