#include "stop_bell.h"

#include <utility>

namespace korvane_pc {

StopBell::Hook::Hook(StopBell& bell, std::function<void()> wake) : bell_(bell) {
    const std::lock_guard lock(bell_.mutex_);
    place_ = bell_.wakes_.insert(bell_.wakes_.end(), std::move(wake));
    if (bell_.rung_) (*place_)();
}

StopBell::Hook::~Hook() {
    const std::lock_guard lock(bell_.mutex_);
    bell_.wakes_.erase(place_);
}

void StopBell::ring() {
    const std::lock_guard lock(mutex_);
    rung_ = true;
    for (const auto& wake : wakes_) wake();
}

}  // namespace korvane_pc
