#include "app/checks_strip/check_settings_page.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>

#include "app/checks_strip/check_settings.h"
#include "app/qt_text.h"

namespace korvane_pc {

CheckSettingsPage::CheckSettingsPage(const WindowSettings& settings, QWidget* parent) : SettingsPage(parent) {
    setObjectName(QStringLiteral("check_settings_page"));
    auto* form = new QFormLayout(this);
    check_url_ = new QLineEdit(to_qstring(check_url_setting(settings)), this);
    check_url_->setObjectName(QString::fromLatin1(setting::kCheckUrl.name));
    check_url_->setPlaceholderText(QString::fromLatin1(setting::kCheckUrl.default_text));
    check_url_->setToolTip(
        QString::fromUtf8("Check qua proxy GET địa chỉ này qua từng proxy; nó cần trả về IP "
                          "của bên gọi dạng text (Exit IP)."));
    check_url_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("https://api.ipify.org/0000000")));
    for (std::size_t i = 0; i < kCheckNumberSettings.size(); ++i) {
        const NumberSetting& field = kCheckNumberSettings[i];
        // The check through the proxy's own settings together, its URL first.
        if (i == check_setting::ProxyInFlight) form->addRow(QString::fromUtf8(kCheckUrlLabel), check_url_);
        auto* number = new QSpinBox(this);
        number->setObjectName(QString::fromLatin1(field.key->name));
        number->setRange(field.key->minimum, field.key->maximum);
        number->setValue(settings.number(*field.key));
        form->addRow(QString::fromUtf8(field.label), number);
        numbers_.push_back(number);
    }
}

QString CheckSettingsPage::title() const { return QStringLiteral("Check"); }

std::optional<QString> CheckSettingsPage::problem() {
    for (std::size_t i = 0; i < numbers_.size(); ++i) {
        QSpinBox* number = numbers_[i];
        // A typed value outside the range stays in the field as typed, and
        // value() still holds the last one in range.
        if (number->hasAcceptableInput()) continue;
        number->setFocus();
        number->selectAll();
        const NumberSetting& field = kCheckNumberSettings[i];
        return QString::fromUtf8("%1: phải là số nguyên từ %2 đến %3.")
            .arg(QString::fromUtf8(field.label))
            .arg(field.key->minimum)
            .arg(field.key->maximum);
    }
    if (!usable_check_url(check_url_->text())) {
        check_url_->setFocus();
        check_url_->selectAll();
        return QString::fromUtf8("%1: phải là địa chỉ http:// hoặc https:// có host, ví dụ %2.")
            .arg(QString::fromUtf8(kCheckUrlLabel), QString::fromLatin1(setting::kCheckUrl.default_text));
    }
    return std::nullopt;
}

void CheckSettingsPage::store(WindowSettings& settings) const {
    for (std::size_t i = 0; i < numbers_.size(); ++i) {
        settings.set(*kCheckNumberSettings[i].key, numbers_[i]->value());
    }
    settings.set(setting::kCheckUrl, check_url_->text().trimmed());
}

}  // namespace korvane_pc
