#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane_pc::testing {

// A program started in a folder with its standard output on a pipe to this
// process, killed without warning (SIGKILL, TerminateProcess) when the test
// says. The folder reaches it whole, whatever its name (a command line
// passes through the code page on Windows).
class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& folder);
    // Kills it if it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line it wrote, without its line break; nothing once it ended.
    std::optional<std::string> read_line();
    // Kills it at once and waits until it has ended.
    void kill();

private:
    struct Handles;
    std::unique_ptr<Handles> handles_;
    std::string buffer_;
};

// A program built beside the running test program.
std::filesystem::path program_beside_this_one(const std::string& name);

}  // namespace korvane_pc::testing
