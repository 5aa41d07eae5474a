/*
 * Turns a system proxy state into two short texts, a menu line and a tray tooltip. Both switch
 * over the same kinds, and an address or error text passes through shown() before it is displayed.
 */
#include "app/desktop/system_proxy_text.h"

#include "app/qt_text.h"
#include "app/window/status_line.h"

namespace korvane_pc {

namespace {

using Kind = korvane::SystemProxyState::Kind;

// Another program may have written anything there.
std::string shown(const std::string& text) {
    constexpr qsizetype kLimit = 80;
    bool cut = false;
    QString display = status_display_text(to_qstring(text), kLimit, &cut);
    // The ellipsis is added after the cut, so a reader can tell a shortened address from a whole
    // one.
    if (cut) display += QChar(0x2026);
    return to_utf8(display);
}

}  // namespace

std::string system_proxy_line(const korvane::SystemProxyState& state) {
    switch (state.kind) {
    case Kind::NotWindows: return "System Proxy: chỉ có trên Windows";
    case Kind::Off: return "System Proxy: tắt";
    case Kind::On:
        return state.address.empty() ? "System Proxy: bật, không có địa chỉ"
                                     : "System Proxy: " + shown(state.address);
    case Kind::Unreadable: return "System Proxy: không đọc được (" + shown(state.error) + ")";
    }
    // Reached only by a value outside the listed kinds; without a default case, compilers can warn
    // when a new kind is left out.
    return {};
}

std::string system_proxy_tooltip(const korvane::SystemProxyState& state) {
    const std::string name = "Korvane \u2013 ";
    switch (state.kind) {
    case Kind::NotWindows: return name + "System Proxy chỉ có trên Windows";
    case Kind::Off: return name + "không dùng proxy";
    case Kind::On:
        return name + (state.address.empty() ? "System Proxy bật, không có địa chỉ" : shown(state.address));
    // The tooltip leaves out the error text, which the menu line gives.
    case Kind::Unreadable: return name + "không đọc được System Proxy";
    }
    return {};
}

}  // namespace korvane_pc
