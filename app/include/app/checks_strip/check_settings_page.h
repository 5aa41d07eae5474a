#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "app/settings/settings_dialog.h"

class QLineEdit;
class QSpinBox;

namespace korvane_pc {

// How bulk checks run: concurrency, time-outs, and the URL that a check
// through the proxy fetches.
class CheckSettingsPage final : public SettingsPage {
public:
    explicit CheckSettingsPage(const WindowSettings& settings, QWidget* parent = nullptr);

    QString title() const override;
    std::optional<QString> problem() override;
    void store(WindowSettings& settings) const override;

private:
    std::vector<QSpinBox*> numbers_;
    QLineEdit* check_url_ = nullptr;
};

}  // namespace korvane_pc
