/*
 * Identifies Windows processes by id and creation time; the running check looks the id up afresh
 * and compares both.
 */
#include "common/process_identity.h"

#include <windows.h>

namespace korvane {

namespace {

// Joins the two FILETIME halves into one number; 0 means the time could not be read.
std::uint64_t creation_time(HANDLE process) {
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

ProcessIdentity current_process() { return {GetCurrentProcessId(), creation_time(GetCurrentProcess())}; }

std::optional<ProcessIdentity> identify_process(std::uint64_t id) {
    // Process ids are 32-bit here; the cast below would cut a larger one down to some other
    // process's id.
    if (id == 0 || id > 0xFFFFFFFFu) return std::nullopt;
    const HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (handle == nullptr) return std::nullopt;
    DWORD exit_code = 0;
    const bool alive = GetExitCodeProcess(handle, &exit_code) && exit_code == STILL_ACTIVE;
    const std::uint64_t started = creation_time(handle);
    CloseHandle(handle);
    if (!alive || started == 0) return std::nullopt;
    return ProcessIdentity{id, started};
}

// An empty lookup result never equals an identity.
bool is_running(const ProcessIdentity& process) { return identify_process(process.id) == process; }

}  // namespace korvane
