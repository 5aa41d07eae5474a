#pragma once

#include <optional>
#include <vector>

#include <QDialog>
#include <QString>
#include <QWidget>

#include "app/settings/window_settings.h"

class QLabel;
class QTabWidget;

namespace korvane_pc {

// One page of the settings dialog: fields shown with what korvane_pc.ini
// holds, checked and kept only when the dialog is confirmed.
class SettingsPage : public QWidget {
public:
    using QWidget::QWidget;

    virtual QString title() const = 0;
    // Why the page's values cannot be kept, with the field at fault
    // focused; nothing when they can.
    virtual std::optional<QString> problem() = 0;
    virtual void store(WindowSettings& settings) const = 0;
};

// The window's settings, one page per concern. OK keeps every page's
// values in the settings (the caller saves them) unless a page refuses
// them: then the dialog stays open and says why.
class SettingsDialog final : public QDialog {
public:
    SettingsDialog(WindowSettings& settings, QWidget* parent = nullptr);

    // The dialog takes the page.
    void add_page(SettingsPage* page);
    void accept() override;

private:
    WindowSettings& settings_;
    QTabWidget* pages_;
    QLabel* problem_;
    std::vector<SettingsPage*> added_;
};

}  // namespace korvane_pc
