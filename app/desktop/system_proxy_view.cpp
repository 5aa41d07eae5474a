#include "app/desktop/system_proxy_view.h"

#include <QLabel>
#include <QWidget>

#include "app/desktop/system_proxy_text.h"
#include "app/qt_text.h"

namespace korvane_pc {

SystemProxyView::SystemProxyView(QWidget* parent, korvane::SystemProxyPlatform& platform)
    : platform_(platform), label_(new QLabel(parent)) {
    label_->setObjectName(QStringLiteral("var_system_proxy"));
    label_->setTextFormat(Qt::PlainText);
}

void SystemProxyView::refresh() {
    state_ = korvane::read_system_proxy_state(platform_);
    label_->setText(to_qstring(system_proxy_line(state_)));
    if (shown) shown(state_);
}

}  // namespace korvane_pc
