#pragma once

#include <memory>

#include "relay/watchdog.h"
#include "system_proxy/platform.h"
#include "system_proxy/system_proxy_handback.h"

namespace korvane {

// What the watchdog does once its program has ended without release: the
// guard's repair of a call the program was making, then the relay's
// hand-back, each on what the other left. Says so in the log.
HandbackResult watchdog_hand_back(const WatchdogArguments& arguments,
                                  const std::shared_ptr<SystemProxyPlatform>& platform);

// The watchdog program: waits (per platform), then hands back. Its exit
// status.
int watchdog_main(const std::vector<std::string>& arguments);

// Waits for the program or its release; true when released.
bool wait_for_parent_or_release(const WatchdogArguments& arguments);

}  // namespace korvane
