#pragma once

#include <optional>

#include <QString>

#include "app/settings/settings_dialog.h"

class QCheckBox;

namespace korvane_pc {

// The settings dialog's "Cửa sổ" page: how the action labels are clicked
// and how the program starts. Whether it starts with Windows is the Run
// key's value itself, read when the page opens and written when the dialog
// is confirmed; the rest are korvane_pc.ini's.
class WindowPage final : public SettingsPage {
public:
    explicit WindowPage(const WindowSettings& settings, QWidget* parent = nullptr);

    QString title() const override;
    // Switches the start with Windows as asked; its failure keeps the
    // dialog open.
    std::optional<QString> problem() override;
    void store(WindowSettings& settings) const override;

private:
    QCheckBox* single_click_;
    QCheckBox* with_windows_;
    QCheckBox* in_tray_;
    bool was_with_windows_ = false;
};

// Whether this program starts with Windows now (the Run value is there).
bool starts_with_windows();

}  // namespace korvane_pc
