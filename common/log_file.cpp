#include "log_file.h"

#include <cstdio>
#include <fstream>

namespace korvane {

void write_log_line(const std::filesystem::path& file, std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);

    try {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        if (!out) return;
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
        out.write(kLineBreak.data(), static_cast<std::streamsize>(kLineBreak.size()));
    } catch (...) {
        // Passed over on purpose, see the header.
    }
}

}  // namespace korvane
