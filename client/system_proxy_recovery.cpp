#include "client/system_proxy_recovery.h"

#include <exception>

#include "client/korvane_client.h"
#include "system_proxy/direct_route_guard.h"

namespace korvane_client {

void recover_system_proxy() {
    try {
        korvane::DirectRouteGuard guard(korvane::make_native_platform(), &write_client_log, guard_journal_files());
        guard.recover_interrupted_call();
    } catch (const std::exception&) {
        // Only when the program's folder cannot be found; the program starts
        // all the same and the journal waits for the next start.
    }
}

}  // namespace korvane_client
