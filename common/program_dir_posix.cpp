/*
 * Finds the running program through the /proc/self/exe link and the per-user state folder from
 * environment variables. Both functions throw when they have no path to give; neither creates the
 * folder.
 */
#include "common/program_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace korvane {

std::filesystem::path executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw std::system_error(error, "cannot find the running program");
    return path;
}

std::filesystem::path default_user_state_dir() {
    // The XDG base directory rules: an absolute $XDG_STATE_HOME, else ~/.local/state.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        return std::filesystem::path(state) / "korvane";
    }
    const char* home = std::getenv("HOME");
    // A relative HOME is refused like a missing one, so the result never depends on the working
    // folder.
    if (home == nullptr || home[0] != '/') throw std::runtime_error("no home folder: HOME is not set");
    return std::filesystem::path(home) / ".local" / "state" / "korvane";
}

}  // namespace korvane
