#include "program_dir.h"

#include <system_error>

namespace korvane {

std::filesystem::path executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw std::system_error(error, "cannot find the running program");
    return path;
}

}  // namespace korvane
