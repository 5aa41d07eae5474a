#include "tests/support/running_process.h"

#include <unistd.h>

namespace korvane::testing {

// The process that started this test waits for it.
std::optional<ProcessIdentity> another_running_process() {
    return identify_process(static_cast<std::uint64_t>(::getppid()));
}

}  // namespace korvane::testing
