#include <windows.h>

#include "common/process_identity.h"
#include "watchdog_core.h"

namespace korvane {

bool wait_for_parent_or_release(const WatchdogArguments& arguments) {
    const auto released = reinterpret_cast<HANDLE>(
        static_cast<std::uintptr_t>(arguments.released));  // NOLINT(performance-no-int-to-ptr)
    const HANDLE parent = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                      static_cast<DWORD>(arguments.parent_id));
    if (parent == nullptr) return false;
    // The handle keeps the id from being handed out again: the process it
    // names now is the one that started the watchdog, or that one has ended.
    if (identify_process(arguments.parent_id) != ProcessIdentity{arguments.parent_id, arguments.parent_started}) {
        CloseHandle(parent);
        return false;
    }
    const HANDLE waits[2] = {released, parent};
    const DWORD which = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    CloseHandle(parent);
    return which == WAIT_OBJECT_0;
}

}  // namespace korvane
