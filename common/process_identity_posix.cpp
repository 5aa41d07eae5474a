#include "common/process_identity.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace korvane {

namespace {

// Field 22 of /proc/PID/stat: the start in clock ticks after boot. The
// command name (field 2) is in parentheses and may hold blanks, so the
// count begins after its closing one.
std::optional<std::uint64_t> start_time(std::uint64_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    if (!in) return std::nullopt;
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t pos = stat.rfind(')');
    if (pos == std::string::npos) return std::nullopt;
    for (int field = 2; field < 22; ++field) {
        pos = stat.find(' ', pos + 1);
        if (pos == std::string::npos) return std::nullopt;
    }
    try {
        return std::stoull(stat.substr(pos + 1));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

ProcessIdentity current_process() {
    const auto pid = static_cast<std::uint64_t>(::getpid());
    return {pid, start_time(pid).value_or(0)};
}

std::optional<ProcessIdentity> identify_process(std::uint64_t id) {
    if (id == 0) return std::nullopt;
    const auto started = start_time(id);
    if (!started) return std::nullopt;
    return ProcessIdentity{id, *started};
}

bool is_running(const ProcessIdentity& process) { return identify_process(process.id) == process; }

}  // namespace korvane
