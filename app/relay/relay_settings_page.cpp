#include "relay/relay_settings_page.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>

#include "app/qt_text.h"
#include "app/relay/relay_rules.h"
#include "app/settings/setting_keys.h"

namespace korvane_pc {

korvane::BypassList relay_bypass(const WindowSettings& settings) {
    return korvane::BypassList::parse(to_utf8(settings.texts(setting::kRelayBypass).join(u'\n'))).list;
}

RelaySettingsPage::RelaySettingsPage(const WindowSettings& settings, QWidget* parent) : SettingsPage(parent) {
    setObjectName(QStringLiteral("relay_settings_page"));
    auto* form = new QFormLayout(this);

    mode_ = new QComboBox(this);
    mode_->setObjectName(QString::fromLatin1(setting::kRelayMode.name));
    for (const RelayMode mode : {RelayMode::Auto, RelayMode::Always, RelayMode::Never}) {
        mode_->addItem(to_qstring(relay_mode_label(mode)), to_qstring(relay_mode_key(mode)));
    }
    mode_->setCurrentIndex(mode_->findData(settings.text(setting::kRelayMode)));
    mode_->setToolTip(QString::fromUtf8(
        "Tự động: qua relay khi System Proxy không tự mang được proxy (có user/pass, socks5, https cần TLS)."));
    form->addRow(QString::fromUtf8("Use qua relay:"), mode_);

    port_ = new QSpinBox(this);
    port_->setObjectName(QString::fromLatin1(setting::kRelayPort.name));
    port_->setRange(setting::kRelayPort.minimum, setting::kRelayPort.maximum);
    port_->setSpecialValueText(QString::fromUtf8("Tự chọn"));
    port_->setValue(settings.number(setting::kRelayPort));
    form->addRow(QString::fromUtf8("Cổng relay (127.0.0.1):"), port_);

    bypass_ = new QPlainTextEdit(settings.texts(setting::kRelayBypass).join(u'\n'), this);
    bypass_->setObjectName(QString::fromLatin1(setting::kRelayBypass.name));
    bypass_->setPlaceholderText(QStringLiteral("*.example.com\n10.20.0.0/16"));
    bypass_->setToolTip(QString::fromUtf8(
        "Đi thẳng, không qua proxy: tên máy (*.tên cho mọi tên bên dưới), địa chỉ hoặc dải địa chỉ. "
        "Địa chỉ nội bộ và tên một phần luôn đi thẳng."));
    form->addRow(QString::fromUtf8("Không qua proxy:"), bypass_);
}

QString RelaySettingsPage::title() const { return QStringLiteral("Relay"); }

std::optional<QString> RelaySettingsPage::problem() {
    const auto parsed = korvane::BypassList::parse(to_utf8(bypass_->toPlainText()));
    if (!parsed.rejected.empty()) {
        bypass_->setFocus();
        QStringList rejected;
        for (const std::string& entry : parsed.rejected) rejected.push_back(to_qstring(entry));
        return QString::fromUtf8(
                   "Không qua proxy: không hiểu %1 (tên máy, *.tên, địa chỉ hoặc dải như 10.0.0.0/8).")
            .arg(rejected.join(QStringLiteral(", ")));
    }
    if (!port_->hasAcceptableInput()) {
        port_->setFocus();
        port_->selectAll();
        return QString::fromUtf8("Cổng relay: phải là số nguyên từ 1 đến 65535, hoặc để Tự chọn.");
    }
    return std::nullopt;
}

void RelaySettingsPage::store(WindowSettings& settings) const {
    settings.set(setting::kRelayMode, mode_->currentData());
    settings.set(setting::kRelayPort, port_->value());
    // As the list reads them: one entry a line.
    const auto parsed = korvane::BypassList::parse(to_utf8(bypass_->toPlainText()));
    QStringList entries;
    for (const std::string& entry : parsed.list.entries()) entries.push_back(to_qstring(entry));
    settings.set(setting::kRelayBypass, entries);
}

}  // namespace korvane_pc
