#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

class QWidget;

namespace korvane_pc::testing {

// Clicks the primary mouse button `clicks` times at `pos` of `widget` (in
// its own logical pixels) through the system's input queue, as a mouse
// does: the pointer is put on the matching physical pixel of the screen and
// the button events travel through Windows (Wine) to the window, which
// turns them back into logical positions at its own scale. Returns at once;
// the window handles the clicks when its event loop next runs.
void send_clicks(QWidget* widget, QPoint pos, int clicks);

// Types `text` through the system's input queue, one key press and release
// per character (as Unicode keys), into whichever widget has the keyboard.
// Returns at once, as send_clicks does.
void send_text(const QString& text);

// The size of the window's client area in physical pixels, asked of Windows.
QSize native_client_size(QWidget* window);

}  // namespace korvane_pc::testing
