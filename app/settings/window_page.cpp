#include "app/settings/window_page.h"

#include <exception>

#include <QCheckBox>
#include <QVBoxLayout>

#include "app/desktop/start_with_windows.h"
#include "app/qt_text.h"

namespace korvane_pc {

bool starts_with_windows() {
    try {
        return autostart_supported() && read_autostart().has_value();
    } catch (const std::exception&) {
        return false;
    }
}

WindowPage::WindowPage(const WindowSettings& settings, QWidget* parent) : SettingsPage(parent) {
    setObjectName(QStringLiteral("window_settings_page"));
    auto* layout = new QVBoxLayout(this);
    single_click_ = new QCheckBox(QString::fromUtf8("Một lần &nhấp để chạy"), this);
    single_click_->setObjectName(QString::fromLatin1(setting::kSingleClickActions.name));
    single_click_->setToolTip(
        QString::fromUtf8("Nhấp một lần vào [Use], [Rotate] hoặc [Check] để chạy; nhấp đúp vẫn chạy như cũ."));
    single_click_->setChecked(settings.flag(setting::kSingleClickActions));

    was_with_windows_ = starts_with_windows();
    with_windows_ = new QCheckBox(QString::fromUtf8("Khởi động cùng &Windows"), this);
    with_windows_->setObjectName(QStringLiteral("start_with_windows"));
    with_windows_->setChecked(was_with_windows_);
    with_windows_->setEnabled(autostart_supported());
    with_windows_->setToolTip(
        autostart_supported() ? QString::fromUtf8("Chạy chương trình khi đăng nhập Windows (chỉ tài khoản này).")
                              : QString::fromUtf8("Chỉ có trên Windows."));
    in_tray_ = new QCheckBox(QString::fromUtf8("Khởi động thu nhỏ xuống &khay"), this);
    in_tray_->setObjectName(QString::fromLatin1(setting::kStartInTray.name));
    in_tray_->setToolTip(QString::fromUtf8("Khi khởi động cùng Windows, chỉ hiện biểu tượng ở khay hệ thống."));
    in_tray_->setChecked(settings.flag(setting::kStartInTray));

    layout->addWidget(single_click_);
    layout->addWidget(with_windows_);
    layout->addWidget(in_tray_);
    layout->addStretch(1);
}

QString WindowPage::title() const { return QString::fromUtf8("Cửa sổ"); }

std::optional<QString> WindowPage::problem() {
    const bool wanted = with_windows_->isChecked();
    if (wanted == was_with_windows_) return std::nullopt;
    if (const auto failure = set_start_with_windows(wanted)) {
        with_windows_->setFocus();
        return to_qstring(*failure);
    }
    was_with_windows_ = wanted;
    return std::nullopt;
}

void WindowPage::store(WindowSettings& settings) const {
    settings.set(setting::kSingleClickActions, single_click_->isChecked());
    settings.set(setting::kStartInTray, in_tray_->isChecked());
}

}  // namespace korvane_pc
