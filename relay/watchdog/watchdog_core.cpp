#include "watchdog_core.h"

#include "common/log_file.h"
#include "system_proxy/direct_route_guard.h"

namespace korvane {

HandbackResult watchdog_hand_back(const WatchdogArguments& arguments,
                                  const std::shared_ptr<SystemProxyPlatform>& platform) {
    const LogLine log = [file = arguments.log_file](std::string_view line) {
        if (!file.empty()) write_log_line(file, "[WATCHDOG] " + std::string(line));
    };
    const auto guard = std::make_shared<DirectRouteGuard>(platform, log, arguments.guard_journal);
    SystemProxyHandback handback(platform, log, arguments.handback_journal, guard);
    // What a killed guarded call left first: it puts back the relay's
    // setting, which the hand-back then gives back.
    guard->recover_interrupted_call();
    return handback.hand_back_for({arguments.parent_id, arguments.parent_started}, arguments.relay_port);
}

int watchdog_main(const std::vector<std::string>& arguments) {
    const auto parsed = parse_watchdog_command_line(arguments);
    if (!parsed) return 2;
    if (wait_for_parent_or_release(*parsed)) return 0;
    if (!parsed->log_file.empty()) {
        write_log_line(parsed->log_file, "[WATCHDOG] The program ended without handing the system proxy back.");
    }
    const HandbackResult result = watchdog_hand_back(*parsed, make_native_platform());
    return result.kind == HandbackResult::Kind::Failed ? 1 : 0;
}

}  // namespace korvane
