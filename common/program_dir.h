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

}  // namespace korvane
