/*
 * Keeps one colour set for light surroundings and one for dark, and picks between them by
 * measuring the application palette. dark_palette builds a full Qt palette whose window colour
 * counts as dark by that same measure, so once it is the application's palette, current_ui_colours
 * gives the dark set. Nothing is cached: after a palette change a caller has to ask again.
 */
#include "app/desktop/ui_colours.h"

#include <QGuiApplication>

namespace korvane_pc {

namespace {

// Light: the row in use keeps its light blue; the status line's usual teal.
const UiColours kLight = {
    QColor(0xd0, 0xeb, 0xff),  // using_background
    QColor(0x23, 0x70, 0x32),  // status_ok
    QColor(0xb0, 0x20, 0x20),  // status_fail
    QColor(0x0b, 0x72, 0x85),  // status_other
    QColor(0x23, 0x70, 0x32),  // live
    QColor(0xb0, 0x20, 0x20),  // die
    QColor(0x18, 0x64, 0xab),  // action_label
};

// The values are matched to the fields by position, so a field added or moved in UiColours needs
// the same change in both sets.
const UiColours kDark = {
    QColor(0x1f, 0x45, 0x66),  // using_background
    QColor(0x8c, 0xe9, 0x9a),  // status_ok
    QColor(0xff, 0xa8, 0xa8),  // status_fail
    QColor(0x66, 0xd9, 0xe8),  // status_other
    QColor(0x8c, 0xe9, 0x9a),  // live
    QColor(0xff, 0xa8, 0xa8),  // die
    QColor(0x74, 0xc0, 0xfc),  // action_label
};

}  // namespace

const UiColours& ui_colours(bool dark) { return dark ? kDark : kLight; }

// Qt's lightness runs from 0 to 255 and 128 itself counts as light. The window colour of
// dark_palette, 0x2b in each channel, has lightness 43 and so counts as dark.
bool is_dark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

const UiColours& current_ui_colours() { return ui_colours(is_dark(QGuiApplication::palette())); }

QPalette dark_palette() {
    const QColor window(0x2b, 0x2b, 0x2b);
    const QColor text(0xf0, 0xf0, 0xf0);
    const QColor disabled_text(0x9a, 0x9a, 0x9a);
    QPalette palette(text, window);
    // Without a colour group, setColor writes the active, inactive and disabled groups alike,
    // replacing what the constructor derived.
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x33, 0x33, 0x33));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(0xff, 0xa8, 0xa8));
    palette.setColor(QPalette::Light, QColor(0x45, 0x45, 0x45));
    palette.setColor(QPalette::Midlight, QColor(0x3a, 0x3a, 0x3a));
    palette.setColor(QPalette::Mid, QColor(0x24, 0x24, 0x24));
    palette.setColor(QPalette::Dark, QColor(0x16, 0x16, 0x16));
    palette.setColor(QPalette::Shadow, QColor(0x00, 0x00, 0x00));
    palette.setColor(QPalette::Highlight, QColor(0x2a, 0x6b, 0xb0));
    palette.setColor(QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3a));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabled_text);
    palette.setColor(QPalette::Link, QColor(0x74, 0xc0, 0xfc));
    palette.setColor(QPalette::LinkVisited, QColor(0xb1, 0x97, 0xfc));
    // Greyed-out texts stay readable: the tray menu's line about the
    // system proxy is one.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        // Has to come after the general calls above, which would otherwise overwrite the disabled
        // group with the normal text colour.
        palette.setColor(QPalette::Disabled, role, disabled_text);
    }
    // A disabled field or button takes the window's own colour, so it looks flat against its
    // surroundings.
    palette.setColor(QPalette::Disabled, QPalette::Base, window);
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor(0x2b, 0x2b, 0x2b));
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x44, 0x44, 0x44));
    return palette;
}

}  // namespace korvane_pc
