/*
 * Gives the desktop calls a plain answer on this platform: no colour preference, no watcher and no
 * window changes, so callers must accept nullopt and null.
 */
#include "desktop_platform.h"

#include <QAbstractNativeEventFilter>

namespace korvane_pc {

std::optional<bool> system_prefers_dark() { return std::nullopt; }

void set_dark_title_bar(QWidget*, bool) {}

std::unique_ptr<QAbstractNativeEventFilter> watch_colour_scheme(const std::function<void()>&) { return nullptr; }

void bring_before_others(QWidget*) {}

std::string licenses_text() {
    return "Giấy phép của Qt (LGPL-3.0) và curl: /usr/share/doc/ (các gói của Qt 6 và libcurl)";
}

}  // namespace korvane_pc
