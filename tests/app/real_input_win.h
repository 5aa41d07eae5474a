#pragma once

#include <QPoint>
#include <QSize>

class QWidget;

namespace korvane_pc::testing {

// Clicks the primary mouse button `clicks` times at `pos` of `widget` (in
// its own logical pixels) through the system's input queue, as a mouse
// does: the pointer is put on the matching physical pixel of the screen and
// the button events travel through Windows (Wine) to the window, which
// turns them back into logical positions at its own scale. Returns at once;
// the window handles the clicks when its event loop next runs.
void send_clicks(QWidget* widget, QPoint pos, int clicks);

// The size of the window's client area in physical pixels, asked of Windows.
QSize native_client_size(QWidget* window);

}  // namespace korvane_pc::testing
