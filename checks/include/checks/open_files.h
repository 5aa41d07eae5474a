#pragma once

#include <cstddef>
#include <optional>

namespace korvane_pc {

// Raises this process's soft limit of open files to its hard limit, so
// that a batch can hold thousands of sockets at once (a desktop session
// often starts programs with a soft limit of 1,024). Returns the soft limit
// now; nothing where the system has no such limit (Windows). Cheap: the
// program calls it at start, and every batch again.
std::optional<std::size_t> raise_open_file_limit();

}  // namespace korvane_pc
