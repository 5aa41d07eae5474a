#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace korvane_pc {

// One copy of the program per program folder. The first copy to start from
// a folder holds it for as long as it runs; the system lets go when it ends,
// also when it crashes. A later start from the same folder finds it held and
// asks that copy to bring its window to the front; copies in other folders
// are left alone. Windows: a named mutex in the session's namespace and a
// registered window message; elsewhere a lock file and a local socket in the
// user's runtime folder. Both are named by a hash of the normalised folder.
class SingleInstance {
public:
    // Claims `program_folder` for this process; when another copy holds it,
    // wakes that copy instead. A folder that cannot be claimed at all (no
    // runtime folder, say) leaves this copy running on its own.
    explicit SingleInstance(const std::filesystem::path& program_folder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another copy holds the folder and has been asked to show
    // its window: this one should end.
    bool is_first() const;

    // First copy: `handler` runs on the GUI thread for each later start,
    // from the event loop (a start that came before runs it once then).
    // Needs the QApplication.
    void on_wake(std::function<void()> handler);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The part of a per-folder name that stands for the folder: 16 hex digits
// of a hash of its normalised path (per platform: case and separators on
// Windows, symbolic links elsewhere).
std::string program_folder_key(const std::filesystem::path& program_folder);

}  // namespace korvane_pc
