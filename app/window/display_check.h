#pragma once

#include <optional>
#include <string>

namespace korvane_pc {

// Why no top-level window can be created here, or nothing when one can.
// Looks at the Qt platform the program would use and, for X11, at the
// display it would connect to.
std::optional<std::string> find_display_problem(int argc, char** argv);

}  // namespace korvane_pc
