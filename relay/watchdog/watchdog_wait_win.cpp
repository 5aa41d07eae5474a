#include <windows.h>

#include "common/process_identity.h"
#include "watchdog_core.h"

namespace korvane {

bool wait_for_parent_or_release(const WatchdogArguments& arguments) {
    const auto released = reinterpret_cast<HANDLE>(  // NOLINT(performance-no-int-to-ptr)
        static_cast<std::uintptr_t>(arguments.released));
    const auto was_released = [released] { return WaitForSingleObject(released, 0) == WAIT_OBJECT_0; };
    const HANDLE parent = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                      static_cast<DWORD>(arguments.parent_id));
    // Gone before the watchdog got this far: it may have released it first.
    if (parent == nullptr) return was_released();
    // The handle keeps the id from being handed out again: the process it
    // names now is the one that started the watchdog, or that one has ended.
    if (identify_process(arguments.parent_id) != ProcessIdentity{arguments.parent_id, arguments.parent_started}) {
        CloseHandle(parent);
        return was_released();
    }
    const HANDLE waits[2] = {released, parent};
    const DWORD which = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    CloseHandle(parent);
    return which == WAIT_OBJECT_0 || was_released();
}

}  // namespace korvane
