#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvane::fuzzing {

// One program folder for the whole fuzzing run (made on first use, removed at
// exit), set as the program's folder so configuration and logs land there.
const std::filesystem::path& program_folder();

// Removes every file in the program folder, so that each input starts clean.
void clear_program_folder();

// The client log writes every line to standard output as well; at fuzzing
// speed that is only noise. Standard error, where reports go, stays.
void silence_standard_output();

std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, std::string_view content);

}  // namespace korvane::fuzzing
