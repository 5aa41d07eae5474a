#pragma once

#include <optional>

#include <QString>

#include "app/settings/settings_dialog.h"

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace korvane_pc {

// How the row in use is watched: how often, after how many failures it
// counts as dead, and whether Use then moves to a live row.
class WatchSettingsPage final : public SettingsPage {
public:
    explicit WatchSettingsPage(const WindowSettings& settings, QWidget* parent = nullptr);

    QString title() const override;
    std::optional<QString> problem() override;
    void store(WindowSettings& settings) const override;

private:
    QSpinBox* interval_ = nullptr;
    QSpinBox* failures_ = nullptr;
    QCheckBox* auto_switch_ = nullptr;
    QComboBox* within_ = nullptr;
};

}  // namespace korvane_pc
