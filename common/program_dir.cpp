#include "common/program_dir.h"

#include <optional>

namespace korvane {

namespace {

// A folder asked of the operating system once, unless a test has pointed it
// elsewhere. Each instance keeps its own answer and its own override.
template <std::filesystem::path (*Ask)()>
struct AskedOnceFolder {
    static std::optional<std::filesystem::path>& override_dir() {
        static std::optional<std::filesystem::path> dir;
        return dir;
    }

    static const std::filesystem::path& get() {
        if (override_dir()) return *override_dir();
        static const std::filesystem::path dir = Ask();
        return dir;
    }
};

std::filesystem::path executable_dir() { return executable_path().parent_path(); }

using ProgramDir = AskedOnceFolder<executable_dir>;
using UserStateDir = AskedOnceFolder<default_user_state_dir>;

}  // namespace

const std::filesystem::path& program_dir() { return ProgramDir::get(); }

void set_program_dir(std::filesystem::path dir) { ProgramDir::override_dir() = std::move(dir); }

const std::filesystem::path& user_state_dir() { return UserStateDir::get(); }

void set_user_state_dir(std::filesystem::path dir) { UserStateDir::override_dir() = std::move(dir); }

}  // namespace korvane
