#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "checks/check_result.h"

namespace korvane_pc {

struct ConcurrencyPlan {
    Concurrency used;
    // Why used is less than asked; nothing when the batch gets what it asked.
    std::optional<std::string> reason;
};

// What a batch runs at once: each number asked for (0 for a kind the batch
// holds none of) within its range, and all of them together within the
// descriptors this process may still open, when the system counts sockets
// so (free_descriptors; nothing where it does not). Never more than asked.
ConcurrencyPlan plan_concurrency(const Concurrency& asked, std::optional<std::size_t> free_descriptors);

}  // namespace korvane_pc
