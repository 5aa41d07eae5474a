#pragma once

#include <filesystem>
#include <string_view>

namespace korvane {

// Replaces target with content without ever leaving it truncated: the bytes
// go to a temporary file in the same folder, are flushed to disk, and the
// temporary file is renamed over the target. Both are readable and writable
// by the current user alone from the moment they exist. Throws
// std::system_error with the reason on failure; the old file then stays.
void write_file_atomically(const std::filesystem::path& target, std::string_view content);

}  // namespace korvane
