#pragma once

#include <filesystem>
#include <string>

namespace korvane::testing {

// A fresh folder that stands in for the program's folder for the lifetime
// of this object: configuration, logs and journal go there. Removed after.
class TempProgramDir {
public:
    TempProgramDir();
    ~TempProgramDir();
    TempProgramDir(const TempProgramDir&) = delete;
    TempProgramDir& operator=(const TempProgramDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Stands in for the per-user folder (user_state_dir()) meanwhile; not
    // created until the program creates it.
    std::filesystem::path user_state_dir_path() const { return path_ / "user-state"; }
    std::filesystem::path file(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The whole content of a file, or "" when it does not exist.
std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& content);

}  // namespace korvane::testing
