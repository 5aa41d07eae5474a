#pragma once

#include <cstdint>
#include <optional>

namespace korvane {

// A running process as another one can recognise it later: its id, which
// the system hands out again once the process has ended, and the moment it
// started, which tells a later process with the same id apart.
struct ProcessIdentity {
    std::uint64_t id = 0;
    std::uint64_t started = 0;  // in the system's own units; only compared
    bool operator==(const ProcessIdentity&) const = default;
};

// This process.
ProcessIdentity current_process();

// The identity of the running process with this id; nothing when none runs
// or it cannot be looked at.
std::optional<ProcessIdentity> identify_process(std::uint64_t id);

// Whether that very process is still running (same id, same start). A
// process that cannot be looked at counts as not running.
bool is_running(const ProcessIdentity& process);

}  // namespace korvane
