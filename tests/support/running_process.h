#pragma once

#include <optional>

#include "common/process_identity.h"

namespace korvane::testing {

// Another process that runs for as long as this test does, standing for a
// second copy of the program; nothing when none can be found.
std::optional<ProcessIdentity> another_running_process();

}  // namespace korvane::testing
