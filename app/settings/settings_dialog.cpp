#include "app/settings/settings_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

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
    // Qt has no Vietnamese words of its own for it.
    buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("Huỷ"));
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addWidget(problem_);
    layout->addWidget(buttons);
}

void SettingsDialog::add_page(SettingsPage* page) {
    pages_->addTab(page, page->title());
    added_.push_back(page);
}

void SettingsDialog::accept() {
    for (SettingsPage* page : added_) {
        if (const auto problem = page->problem()) {
            pages_->setCurrentWidget(page);
            problem_->setText(*problem);
            problem_->show();
            return;
        }
    }
    for (const SettingsPage* page : added_) page->store(settings_);
    QDialog::accept();
}

}  // namespace korvane_pc
