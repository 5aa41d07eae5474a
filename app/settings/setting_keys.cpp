#include "app/settings/setting_keys.h"

#include <QString>
#include <QUrl>

namespace korvane_pc {

std::optional<std::string> usable_check_url(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty()) return std::nullopt;
    return url.toString(QUrl::FullyEncoded).toStdString();
}

bool is_usable_check_url(const QString& text) { return usable_check_url(text).has_value(); }

bool setting::is_switch_scope(const QString& text) { return text == u"order" || text == u"list"; }

}  // namespace korvane_pc
