/*
 * Gives a fuzzing run a temporary folder of its own and small helpers around it. program_folder()
 * makes the folder in a static initialiser, and clearing and exit-time removal both go through it,
 * so no caller has to set it up first.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "common/program_dir.h"

namespace korvane::fuzzing {

namespace {

std::filesystem::path make_folder() {
    // mkdtemp writes the unique name over the X's in place, so pattern is both template and
    // result.
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    return pattern;
}

void remove_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(program_folder(), ignored);
}

}  // namespace

const std::filesystem::path& program_folder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path made = make_folder();
        set_program_dir(made);
        return made;
    }();
    // Registered once folder is built, so at exit remove_folder() runs before folder is destroyed
    // and can still use it.
    static const bool cleanup_registered = std::atexit(remove_folder) == 0;
    (void)cleanup_registered;
    return folder;
}

void clear_program_folder() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(program_folder(), ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

void silence_standard_output() {
    // Text still buffered goes to the old standard output before the descriptor is swapped.
    std::fflush(stdout);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
        dup2(null_fd, STDOUT_FILENO);
        close(null_fd);
    }
}

std::string read_file(const std::filesystem::path& file) {
    // A file that can't be opened reads as an empty string.
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& file, std::string_view content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace korvane::fuzzing
