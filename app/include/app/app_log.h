#pragma once

#include <filesystem>
#include <string_view>

namespace korvane_pc {

// korvane_pc.log beside the program.
std::filesystem::path LOG_FILE();

// One application log line: standard output first, then the file. Never
// fails, not even when the program's folder cannot be found.
void log(std::string_view msg) noexcept;

}  // namespace korvane_pc
