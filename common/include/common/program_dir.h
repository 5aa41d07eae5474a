#pragma once

#include <filesystem>

namespace korvane {

// The folder that holds the running program, asked of the operating system
// once (never the current directory).
const std::filesystem::path& program_dir();

// Points program_dir() elsewhere: the seam through which tests give every
// case its own folder for configuration, logs and journal.
void set_program_dir(std::filesystem::path dir);

// Asks the operating system for the running executable (per platform).
std::filesystem::path executable_path();

// The per-user folder for what this program must keep even when its own
// folder cannot be written (unpacked under Program Files):
// %LOCALAPPDATA%\Korvane on Windows, $XDG_STATE_HOME/korvane (by default
// ~/.local/state/korvane) elsewhere. Only named here, never created. Throws
// when the system cannot say where it is.
const std::filesystem::path& user_state_dir();

// Points user_state_dir() elsewhere: the tests' seam, like set_program_dir.
void set_user_state_dir(std::filesystem::path dir);

// Asks the operating system for the per-user folder (per platform).
std::filesystem::path default_user_state_dir();

}  // namespace korvane
