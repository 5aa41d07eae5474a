#pragma once

#include <filesystem>
#include <string_view>

namespace korvane {

// The platform's line break for files this program writes.
#ifdef _WIN32
inline constexpr std::string_view kLineBreak = "\r\n";
#else
inline constexpr std::string_view kLineBreak = "\n";
#endif

// Writes the line to standard output, then appends it to the file (opened and
// closed for this one line). A file that cannot be written is passed over:
// logging only helps and must never fail the work that logs.
void write_log_line(const std::filesystem::path& file, std::string_view line) noexcept;

// The same, with the file asked of locate only after standard output has the
// line: a program folder that cannot be found is passed over like a file that
// cannot be written.
void write_log_line(std::filesystem::path (*locate)(), std::string_view line) noexcept;

}  // namespace korvane
