#include "tests/support/running_process.h"

#include <windows.h>
#include <tlhelp32.h>

namespace korvane::testing {

// Under Wine the starter is a Unix process; any other Windows process of the
// session (Wine's own services run while the test does) will do.
std::optional<ProcessIdentity> another_running_process() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    std::optional<ProcessIdentity> found;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID != GetCurrentProcessId()) found = identify_process(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return found;
}

}  // namespace korvane::testing
