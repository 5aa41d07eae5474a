#include "tests/support/temp_program_dir.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>

#include "common/path_text.h"
#include "common/program_dir.h"

namespace korvane::testing {

TempProgramDir::TempProgramDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    // A name with a letter outside every single-byte code page: every test
    // then shows that the program's folder may be named so (a user folder
    // such as C:\Users\Nguyễn is common among this program's users).
    path_ = std::filesystem::temp_directory_path() /
            path_from_utf8("korvane-test-Nguyễn-" + std::to_string(random()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
    set_program_dir(path_);
    // The per-user folder too, so that no test reaches the real one. Named
    // only: the program creates it when it needs it.
    set_user_state_dir(user_state_dir_path());
}

TempProgramDir::~TempProgramDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
}

}  // namespace korvane::testing
