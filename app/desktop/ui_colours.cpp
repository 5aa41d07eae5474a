#include "app/desktop/ui_colours.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <QGuiApplication>

namespace korvane_pc {

namespace {

// Light: the row in use keeps its light blue; the status line's usual teal.
const UiColours kLight = {
    QColor(0xd0, 0xeb, 0xff),  // using_background
    QColor(0x23, 0x70, 0x32),  // status_ok
    QColor(0xb0, 0x20, 0x20),  // status_fail
    QColor(0x0b, 0x72, 0x85),  // status_other
    // A shade darker than the status line's: these still read on a row
    // tinted by the selection.
    QColor(0x1b, 0x5e, 0x20),  // live
    QColor(0x9c, 0x1c, 0x1c),  // die
    QColor(0x12, 0x52, 0x91),  // action_label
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

QColor blend(const QColor& under, const QColor& over, double amount) {
    const auto mix = [amount](float a, float b) { return static_cast<float>(a + (b - a) * amount); };
    return QColor::fromRgbF(mix(under.redF(), over.redF()), mix(under.greenF(), over.greenF()),
                            mix(under.blueF(), over.blueF()));
}

double luminance(const QColor& colour) {
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

}  // namespace

double contrast_ratio(const QColor& a, const QColor& b) {
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

CellColours table_cell_colours(const QPalette& palette, const QColor& row_background, const QColor& text,
                               bool selected, bool active) {
    if (!selected) return {row_background, text};
    // The active highlight in both states: many platforms' inactive one is
    // a pale grey that all but hides the selection.
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    const bool dark = is_dark(palette);
    const UiColours& own = ui_colours(dark);
    const QColor texts[] = {palette.color(QPalette::Active, QPalette::Text), own.live, own.die, own.action_label};
    // One tint for the whole row, whatever its cells hold, so that the
    // selection reads as one band.
    constexpr double kWeakest = 0.1;
    // Light texts on a dark look bear a stronger tint.
    double amount = active ? (dark ? 0.4 : 0.3) : (dark ? 0.3 : 0.18);
    QColor tinted = blend(row_background, highlight, amount);
    while (amount > kWeakest && std::any_of(std::begin(texts), std::end(texts), [&](const QColor& colour) {
               return contrast_ratio(colour, tinted) < 4.5;
           })) {
        amount = std::max(kWeakest, amount - 0.02);
        tinted = blend(row_background, highlight, amount);
    }
    return {tinted, text};
}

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

QPalette indicator_palette(const QPalette& palette) {
    QPalette indicators = palette;
    // Borders of 3:1 and more against either look's window; a greyed-out
    // one stays paler than an enabled one.
    const bool dark = is_dark(palette);
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        indicators.setColor(group, QPalette::Window, dark ? QColor(0xb4, 0xb4, 0xb4) : QColor(0xa0, 0xa0, 0xa0));
    }
    if (dark) indicators.setColor(QPalette::Disabled, QPalette::Window, QColor(0x80, 0x80, 0x80));
    return indicators;
}

}  // namespace korvane_pc
