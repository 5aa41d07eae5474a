#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace korvane {

// Replaces target with content without ever leaving it truncated: the bytes
// go to a temporary file in the same folder, are flushed to disk, and the
// temporary file is renamed over the target. Both are readable and writable
// by the current user alone from the moment they exist. Throws
// std::system_error with the reason on failure; the old file then stays.
//
// On Windows, where a file cannot be replaced while another program has it
// open, a hold of up to about 2 s (a reader, an antivirus scan, a backup)
// is waited out.
void write_file_atomically(const std::filesystem::path& target, std::string_view content);

#ifdef _WIN32
// Seam for tests: called each time the target was held and the replacement
// is about to pause before its next try. Set while no file is written.
void set_replace_retry_hook(std::function<void()> hook);
#endif

}  // namespace korvane
