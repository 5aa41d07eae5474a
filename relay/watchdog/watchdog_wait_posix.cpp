#include <unistd.h>

#include <cerrno>
#include <string>

#include "watchdog_core.h"

namespace korvane {

// The program keeps the pipe's other end: "released" comes through it, and
// its end of file means the program has ended (a kill closes it too).
bool wait_for_parent_or_release(const WatchdogArguments& arguments) {
    const int fd = static_cast<int>(arguments.released);
    std::string got;
    char buffer[64];
    for (;;) {
        const ssize_t read = ::read(fd, buffer, sizeof buffer);
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) break;
        got.append(buffer, static_cast<std::size_t>(read));
        if (got.find("released") != std::string::npos) return true;
    }
    return false;
}

}  // namespace korvane
