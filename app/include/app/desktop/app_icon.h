#pragma once

#include <array>

#include <QIcon>
#include <QImage>

namespace korvane_pc {

// The sizes the program's icon is drawn in: those Windows asks of an .ico
// for the taskbar, the title bar, Explorer's views and the tray.
inline constexpr std::array<int, 6> kAppIconSizes = {16, 24, 32, 48, 64, 256};

// The program's icon at `size` x `size` pixels, drawn from shapes alone
// (no font), so that every size comes out the same wherever it is drawn: a
// teal tile with a white "K" and a green dot. tools/icon writes these
// images into app/resources/korvane_pc.ico, the icon of korvane_pc.exe.
QImage draw_app_icon(int size);

// The window's and the tray's icon: the sizes above up to 64 pixels.
QIcon app_icon();

}  // namespace korvane_pc
