#include <QAbstractNativeEventFilter>

#include "relay/session_end.h"

namespace korvane_pc {

std::unique_ptr<QAbstractNativeEventFilter> watch_session_end(const std::function<void()>& /*ended*/) {
    return nullptr;
}

}  // namespace korvane_pc
