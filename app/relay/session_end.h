#pragma once

#include <functional>
#include <memory>

class QAbstractNativeEventFilter;

namespace korvane_pc {

// Calls ended when the Windows session ends (log-off, restart, shut down:
// WM_ENDSESSION), before Windows may end the program; it runs on the GUI
// thread and must be done when it returns. Nothing elsewhere.
std::unique_ptr<QAbstractNativeEventFilter> watch_session_end(const std::function<void()>& ended);

}  // namespace korvane_pc
