#pragma once

namespace korvane_pc {

// The program: banner, window, event loop. Returns the exit status. Not
// named main: on Windows, Qt's GUI headers turn every later "main" into
// qMain for its own entry point, which only the executable links.
int run_program(int argc, char** argv);

}  // namespace korvane_pc
