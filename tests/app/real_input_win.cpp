/*
 * Drives a Qt window from outside the process's own event calls: mouse clicks and key strokes are
 * put into the Windows input queue, and the client area is measured by Windows itself. Positions
 * go from widget to top-level window, to physical client pixels, to the screen. A Windows call
 * that fails raises std::runtime_error with the call's name and error number.
 */
#include "tests/app/real_input_win.h"

#include <windows.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <QWidget>
#include <QWindow>

namespace korvane_pc::testing {

namespace {

// Qt gives the native window as an integer.
HWND native_window(QWidget* window) {
    return reinterpret_cast<HWND>(window->winId());  // NOLINT(performance-no-int-to-ptr)
}

std::string last_error(const char* what) {
    return std::string(what) + " failed: " + std::to_string(GetLastError());
}

}  // namespace

void send_clicks(QWidget* widget, QPoint pos, int clicks) {
    // Only the top-level window is native: child widgets are drawn into it.
    QWidget* top = widget->window();
    const qreal scale = top->windowHandle()->devicePixelRatio();
    const QPoint in_top = widget->mapTo(top, pos);
    // ClientToScreen expects physical pixels, so the logical position is scaled first. At scale
    // 1.5, the point (101, 40) becomes 151.5 and 60, rounded to (152, 60).
    POINT point{static_cast<LONG>(std::lround(in_top.x() * scale)),
                static_cast<LONG>(std::lround(in_top.y() * scale))};
    if (!ClientToScreen(native_window(top), &point)) throw std::runtime_error(last_error("ClientToScreen"));
    if (!SetCursorPos(point.x, point.y)) throw std::runtime_error(last_error("SetCursorPos"));

    // One SendInput call takes the whole series, so other input cannot come between. Two clicks
    // give down, up, down, up.
    std::vector<INPUT> inputs;
    for (int i = 0; i < clicks; ++i) {
        for (const DWORD flag : {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP}) {
            INPUT input{};
            input.type = INPUT_MOUSE;
            input.mi.dwFlags = flag;
            inputs.push_back(input);
        }
    }
    const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent != inputs.size()) throw std::runtime_error(last_error("SendInput"));
}

void send_text(const QString& text) {
    std::vector<INPUT> inputs;
    // QChar is one UTF-16 unit, so a character beyond U+FFFF is sent as two surrogates, each with
    // its own press and release.
    for (const QChar c : text) {
        for (const DWORD flag : {DWORD{KEYEVENTF_UNICODE}, DWORD{KEYEVENTF_UNICODE | KEYEVENTF_KEYUP}}) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wScan = c.unicode();
            input.ki.dwFlags = flag;
            inputs.push_back(input);
        }
    }
    const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent != inputs.size()) throw std::runtime_error(last_error("SendInput"));
}

QSize native_client_size(QWidget* window) {
    RECT rect{};
    if (!GetClientRect(native_window(window), &rect)) throw std::runtime_error(last_error("GetClientRect"));
    return {static_cast<int>(rect.right - rect.left), static_cast<int>(rect.bottom - rect.top)};
}

}  // namespace korvane_pc::testing
