#include "common/log_file.h"

#include <cstdio>
#include <fstream>
#include <mutex>

#include "console.h"

namespace korvane {

namespace {

// One line at a time in the whole process, both logs alike: a line is never
// interleaved with another, on standard output or in a file. Constant-
// initialised, so it serves lines logged while statics are set up too.
std::mutex log_mutex;

void write_standard_output(std::string_view line) noexcept {
    use_utf8_console_output();
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void append_to(const std::filesystem::path& file, std::string_view line) noexcept {
    try {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        if (!out) return;
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
        out.write(kLineBreak.data(), static_cast<std::streamsize>(kLineBreak.size()));
    } catch (...) {
        // Passed over on purpose, see the header.
    }
}

}  // namespace

void write_log_line(const std::filesystem::path& file, std::string_view line) noexcept {
    const std::lock_guard lock(log_mutex);
    write_standard_output(line);
    append_to(file, line);
}

void write_log_line(std::filesystem::path (*locate)(), std::string_view line) noexcept {
    const std::lock_guard lock(log_mutex);
    write_standard_output(line);
    try {
        append_to(locate(), line);
    } catch (...) {
        // No program folder, no file: passed over like an unwritable one.
    }
}

}  // namespace korvane
