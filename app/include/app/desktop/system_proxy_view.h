#pragma once

#include <functional>
#include <vector>

#include <QPointer>

#include "system_proxy/platform.h"
#include "system_proxy/system_proxy_state.h"

class QLabel;
class QWidget;

namespace korvane_pc {

// Whether switching the system proxy off has anything to do: not while it
// is off already. A state that could not be read, or a system without one,
// leaves the switch to say why.
bool can_switch_off(const korvane::SystemProxyState& state);

// What the system proxy is now, whoever set it: the line beside "Disable
// Proxy", and whatever else is told of it (the tray). Read at start, after
// every switch and whenever the window becomes active again. It only
// shows; the rows' in-use marks stay as Use set them.
class SystemProxyView {
public:
    SystemProxyView(QWidget* parent, korvane::SystemProxyPlatform& platform);

    // Named "var_system_proxy".
    QLabel* label() const { return label_; }
    const korvane::SystemProxyState& state() const { return state_; }
    // Reads the system proxy again and shows it.
    void refresh();

    // A control that switches the system proxy off: enabled only while
    // there is something to switch off, from now on.
    void add_off_switch(QWidget* control);

    // Told of every state shown.
    std::function<void(const korvane::SystemProxyState&)> shown;

private:
    korvane::SystemProxyPlatform& platform_;
    QLabel* label_;
    korvane::SystemProxyState state_;
    std::vector<QPointer<QWidget>> off_switches_;
};

}  // namespace korvane_pc
