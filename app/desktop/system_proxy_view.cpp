#include "app/desktop/system_proxy_view.h"

#include <QLabel>
#include <QWidget>

#include "app/desktop/system_proxy_text.h"
#include "app/qt_text.h"

namespace korvane_pc {

bool can_switch_off(const korvane::SystemProxyState& state) {
    return state.kind != korvane::SystemProxyState::Kind::Off;
}

SystemProxyView::SystemProxyView(QWidget* parent, korvane::SystemProxyPlatform& platform)
    : platform_(platform), label_(new QLabel(parent)) {
    label_->setObjectName(QStringLiteral("var_system_proxy"));
    label_->setTextFormat(Qt::PlainText);
}

void SystemProxyView::refresh() {
    state_ = korvane::read_system_proxy_state(platform_);
    label_->setText(to_qstring(system_proxy_line(state_)));
    for (QWidget* control : off_switches_) {
        if (control != nullptr) control->setEnabled(can_switch_off(state_));
    }
    if (shown) shown(state_);
}

void SystemProxyView::add_off_switch(QWidget* control) {
    off_switches_.emplace_back(control);
    control->setEnabled(can_switch_off(state_));
}

}  // namespace korvane_pc
