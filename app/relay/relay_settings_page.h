#pragma once

#include <optional>

#include <QString>

#include "app/settings/settings_dialog.h"
#include "relay/bypass.h"

class QComboBox;
class QPlainTextEdit;
class QSpinBox;

namespace korvane_pc {

// The bypass list kept in korvane_pc.ini, as the relay takes it.
korvane::BypassList relay_bypass(const WindowSettings& settings);

// When Use goes through the relay, its local port, and the destinations it
// connects to directly.
class RelaySettingsPage final : public SettingsPage {
public:
    explicit RelaySettingsPage(const WindowSettings& settings, QWidget* parent = nullptr);

    QString title() const override;
    std::optional<QString> problem() override;
    void store(WindowSettings& settings) const override;

private:
    QComboBox* mode_ = nullptr;
    QSpinBox* port_ = nullptr;
    QPlainTextEdit* bypass_ = nullptr;
};

}  // namespace korvane_pc
