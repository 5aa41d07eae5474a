/*
 * Shows a settings dialog made of tabbed pages, and supplies the page for the check settings. Each
 * page reads the current values when it is built, reports the first problem in its fields when
 * asked, and writes its values on request. OK first asks every page for a problem and stores only
 * if none has one; Cancel leaves the settings as they were. Writing the settings to disk is left
 * to whoever opened the dialog.
 */
#include "app/checks_strip/settings_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/checks_strip/check_settings_store.h"
#include "app/qt_text.h"

namespace korvane_pc {

SettingsDialog::SettingsDialog(WindowSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings), pages_(new QTabWidget(this)), problem_(new QLabel(this)) {
    setObjectName(QStringLiteral("settings_dialog"));
    setWindowTitle(QString::fromUtf8("Cài đặt"));
    problem_->setObjectName(QStringLiteral("settings_problem"));
    problem_->setStyleSheet(QStringLiteral("color: #c92a2a"));
    problem_->setWordWrap(true);
    problem_->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addWidget(problem_);
    layout->addWidget(buttons);
}

// addTab makes the page a child of the tab widget, which then owns it; added_ holds plain pointers
// for going through the pages on OK.
void SettingsDialog::add_page(SettingsPage* page) {
    pages_->addTab(page, page->title());
    added_.push_back(page);
}

void SettingsDialog::accept() {
    // Checking and storing are separate passes, so a problem on the last page cannot leave the
    // earlier pages already stored.
    for (SettingsPage* page : added_) {
        if (const auto problem = page->problem()) {
            // The page's tab is brought forward because the faulty field, which problem() has
            // focused, may be on a hidden one. The dialog stays open.
            pages_->setCurrentWidget(page);
            problem_->setText(*problem);
            problem_->show();
            return;
        }
    }
    for (const SettingsPage* page : added_) page->store(settings_);
    // Closes the dialog with the Accepted result, which is what the opener tests before saving.
    QDialog::accept();
}

CheckSettingsPage::CheckSettingsPage(const WindowSettings& settings, QWidget* parent) : SettingsPage(parent) {
    setObjectName(QStringLiteral("check_settings_page"));
    auto* form = new QFormLayout(this);
    // The field starts with a usable address: the stored one, or the default if the stored one is
    // not acceptable.
    check_url_ = new QLineEdit(to_qstring(check_url_setting(settings)), this);
    check_url_->setObjectName(QString::fromLatin1(kCheckUrlKey));
    check_url_->setPlaceholderText(QString::fromLatin1(kDefaultCheckUrl));
    check_url_->setToolTip(
        QString::fromUtf8("Check qua proxy GET địa chỉ này qua từng proxy; nó cần trả về IP "
                          "của bên gọi dạng text (Exit IP)."));
    check_url_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("https://api.ipify.org/0000000")));
    for (std::size_t i = 0; i < kCheckNumberSettings.size(); ++i) {
        const NumberSetting& setting = kCheckNumberSettings[i];
        // The check through the proxy's own settings together, its URL first.
        if (i == check_setting::ProxyInFlight) form->addRow(QString::fromUtf8(kCheckUrlLabel), check_url_);
        auto* number = new QSpinBox(this);
        number->setObjectName(QString::fromLatin1(setting.key));
        number->setRange(setting.minimum, setting.maximum);
        // number_setting replaces a bad stored value by the fallback. Given directly to the spin
        // box, it would be moved to the nearest limit instead.
        number->setValue(number_setting(settings, setting));
        form->addRow(QString::fromUtf8(setting.label), number);
        // numbers_ stays parallel to kCheckNumberSettings: problem() and store() find a field's
        // label, limits and key by its index.
        numbers_.push_back(number);
    }
}

QString CheckSettingsPage::title() const { return QStringLiteral("Check"); }

// Reports one problem at a time, numbers before the address, and leaves the faulty field focused
// with its text selected for retyping.
std::optional<QString> CheckSettingsPage::problem() {
    for (std::size_t i = 0; i < numbers_.size(); ++i) {
        QSpinBox* number = numbers_[i];
        // A typed value outside the range stays in the field as typed, and
        // value() still holds the last one in range.
        if (number->hasAcceptableInput()) continue;
        number->setFocus();
        number->selectAll();
        const NumberSetting& setting = kCheckNumberSettings[i];
        return QString::fromUtf8("%1: phải là số nguyên từ %2 đến %3.")
            .arg(QString::fromUtf8(setting.label))
            .arg(setting.minimum)
            .arg(setting.maximum);
    }
    // The same test is applied when the setting is read, so an address accepted here is not later
    // replaced by the default.
    if (!usable_check_url(check_url_->text())) {
        check_url_->setFocus();
        check_url_->selectAll();
        return QString::fromUtf8("%1: phải là địa chỉ http:// hoặc https:// có host, ví dụ %2.")
            .arg(QString::fromUtf8(kCheckUrlLabel), QString::fromLatin1(kDefaultCheckUrl));
    }
    return std::nullopt;
}

// Relies on problem() having found nothing: value() would otherwise give a number other than the
// one shown in the field.
void CheckSettingsPage::store(WindowSettings& settings) const {
    for (std::size_t i = 0; i < numbers_.size(); ++i) {
        settings.set_value(QString::fromLatin1(kCheckNumberSettings[i].key), numbers_[i]->value());
    }
    // Stored as typed apart from outer spaces; the encoded form is made when the setting is read.
    settings.set_value(QString::fromLatin1(kCheckUrlKey), check_url_->text().trimmed());
}

}  // namespace korvane_pc
