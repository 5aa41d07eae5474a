#include "program_dir.h"

#include <optional>

namespace korvane {

namespace {

std::optional<std::filesystem::path>& override_dir() {
    static std::optional<std::filesystem::path> dir;
    return dir;
}

}  // namespace

const std::filesystem::path& program_dir() {
    if (override_dir()) return *override_dir();
    static const std::filesystem::path dir = executable_path().parent_path();
    return dir;
}

void set_program_dir(std::filesystem::path dir) { override_dir() = std::move(dir); }

namespace {

std::optional<std::filesystem::path>& override_state_dir() {
    static std::optional<std::filesystem::path> dir;
    return dir;
}

}  // namespace

const std::filesystem::path& user_state_dir() {
    if (override_state_dir()) return *override_state_dir();
    static const std::filesystem::path dir = default_user_state_dir();
    return dir;
}

void set_user_state_dir(std::filesystem::path dir) { override_state_dir() = std::move(dir); }

}  // namespace korvane
