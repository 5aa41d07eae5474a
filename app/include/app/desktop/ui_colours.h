#pragma once

#include <QColor>
#include <QPalette>

namespace korvane_pc {

// The window's own colours, one set for a light palette and one for a dark
// one, each chosen so that its texts read at a glance on the backgrounds
// they are drawn on (a contrast of at least 4.5:1).
struct UiColours {
    // The background of the row in use, under the palette's text colour.
    QColor using_background;
    // Status line: "[OK] ...", "[FAIL] ...", everything else.
    QColor status_ok;
    QColor status_fail;
    QColor status_other;
    // The Live cell's "Live" and "Die".
    QColor live;
    QColor die;
    // The action labels "[Use]", "[Rotate]", "[Check]".
    QColor action_label;
};

const UiColours& ui_colours(bool dark);

// Whether a palette is a dark one: a dark window background.
bool is_dark(const QPalette& palette);

// The colours for the application's palette as it is now.
const UiColours& current_ui_colours();

// The WCAG 2 contrast ratio of two colours, from 1 to 21.
double contrast_ratio(const QColor& a, const QColor& b);

// A cell of the proxy table as it is drawn.
struct CellColours {
    QColor background;
    QColor text;
};

// `row_background` is the row's own (the base, or the in-use tint) and `text`
// the cell's own colour. A selected row is tinted with the highlight, not
// filled with it, so that Live/Die keep their colours and the row in use
// still shows; the tint is as strong as every text of the table allows at
// 4.5:1, and weaker but still there while the window is inactive.
CellColours table_cell_colours(const QPalette& palette, const QColor& row_background, const QColor& text,
                               bool selected, bool active);

// The palette of the dark look (with the Fusion style).
QPalette dark_palette();

// What check boxes and radio buttons are drawn with in a look: Fusion draws
// their indicator's border a shade darker than the window, which on a dark
// window all but hides an unchecked one and on a light one stays a faint
// grey; so they get a window of their own, lighter in the dark look and
// darker in the light one. The text beside them keeps its colours.
QPalette indicator_palette(const QPalette& palette);

}  // namespace korvane_pc
