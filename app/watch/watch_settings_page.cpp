#include "app/watch/watch_settings_page.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QSpinBox>

namespace korvane_pc {

namespace {

QSpinBox* number_field(QWidget* parent, const SettingKey& key, const WindowSettings& settings) {
    auto* number = new QSpinBox(parent);
    number->setObjectName(QString::fromLatin1(key.name));
    number->setRange(key.minimum, key.maximum);
    number->setValue(settings.number(key));
    return number;
}

}  // namespace

WatchSettingsPage::WatchSettingsPage(const WindowSettings& settings, QWidget* parent) : SettingsPage(parent) {
    setObjectName(QStringLiteral("watch_settings_page"));
    auto* form = new QFormLayout(this);
    interval_ = number_field(this, setting::kWatchIntervalSeconds, settings);
    failures_ = number_field(this, setting::kWatchFailures, settings);
    auto_switch_ = new QCheckBox(QString::fromUtf8("Tự chuyển sang proxy sống"), this);
    auto_switch_->setObjectName(QString::fromLatin1(setting::kWatchAutoSwitch.name));
    auto_switch_->setChecked(settings.flag(setting::kWatchAutoSwitch));
    auto_switch_->setToolTip(
        QString::fromUtf8("Khi proxy đang dùng chết: dùng proxy sống nhanh nhất (Ping thấp nhất), tối đa một lần "
                          "mỗi chu kỳ, không quay lại proxy vừa lỗi trong 10 phút"));
    within_ = new QComboBox(this);
    within_->setObjectName(QString::fromLatin1(setting::kWatchSwitchWithin.name));
    within_->addItem(QString::fromUtf8("cùng Order ID"), QStringLiteral("order"));
    within_->addItem(QString::fromUtf8("cùng danh sách dán"), QStringLiteral("list"));
    within_->setCurrentIndex(std::max(within_->findData(settings.text(setting::kWatchSwitchWithin)), 0));
    form->addRow(QString::fromUtf8("Check proxy đang dùng mỗi (giây)"), interval_);
    form->addRow(QString::fromUtf8("Báo chết sau số lần lỗi liên tiếp"), failures_);
    form->addRow(auto_switch_);
    form->addRow(QString::fromUtf8("Chuyển trong"), within_);
}

QString WatchSettingsPage::title() const { return QString::fromUtf8("Theo dõi"); }

std::optional<QString> WatchSettingsPage::problem() {
    for (QSpinBox* number : {interval_, failures_}) {
        if (number->hasAcceptableInput()) continue;
        number->setFocus();
        number->selectAll();
        return QString::fromUtf8("Phải là số nguyên từ %1 đến %2.").arg(number->minimum()).arg(number->maximum());
    }
    return std::nullopt;
}

void WatchSettingsPage::store(WindowSettings& settings) const {
    settings.set(setting::kWatchIntervalSeconds, interval_->value());
    settings.set(setting::kWatchFailures, failures_->value());
    settings.set(setting::kWatchAutoSwitch, auto_switch_->isChecked());
    settings.set(setting::kWatchSwitchWithin, within_->currentData());
}

}  // namespace korvane_pc
