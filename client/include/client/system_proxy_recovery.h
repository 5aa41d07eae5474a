#pragma once

namespace korvane_client {

// At start, before anything else touches the registry: puts back the system
// proxy setting that a guarded service call left switched off when the
// program was killed during it (see DirectRouteGuard). Writes to the client
// log when it does; never fails.
void recover_system_proxy();

}  // namespace korvane_client
