/*
 * Works out from the arguments and the environment whether a window could reach a display, and
 * gives the reason as text when it could not. The platform name picks the test: Wayland is judged
 * by its variable alone, while a local X11 display is tried with a real socket connection. On
 * Windows the answer is "no problem" without a look at anything.
 */
#include "window/display_check.h"

#include <cstdlib>
#include <string_view>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace korvane_pc {

namespace {

#ifndef _WIN32
// An unset variable and an empty one both come back as "", so callers need only test empty().
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string requested_platform(int argc, char** argv) {
    // The bound leaves room for argv[i + 1], so a trailing "-platform" without a value is passed
    // over. The first match wins over the environment variable.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) == "-platform") return argv[i + 1];
    }
    return env("QT_QPA_PLATFORM");
}

// ":N", ":N.S" and "unix:N" name a local X server listening on a socket.
std::optional<std::string> local_x_socket(const std::string& display) {
    std::string_view rest(display);
    // Removes four of the five characters: "unix:0" becomes ":0" and goes through the same checks
    // as the short form.
    if (rest.starts_with("unix:")) rest.remove_prefix(4);
    if (!rest.starts_with(':')) return std::nullopt;
    rest.remove_prefix(1);
    const auto dot = rest.find('.');
    if (dot != std::string_view::npos) rest = rest.substr(0, dot);
    // ":1.0" has become "1" here and gives the path ending in "X1". A name with a host in front
    // has already left with nullopt.
    if (rest.empty() || rest.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    return "/tmp/.X11-unix/X" + std::string(rest);
}

bool can_connect(const std::string& socket_path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy() writes no terminator; the zeroed struct supplies it, because the last byte is never
    // written.
    socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}
#endif

}  // namespace

std::optional<std::string> find_display_problem(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    return std::nullopt;
#else
    const std::string platform = requested_platform(argc, argv);
    if (platform.starts_with("wayland")) {
        if (env("WAYLAND_DISPLAY").empty()) return "no display: WAYLAND_DISPLAY is not set";
        return std::nullopt;
    }
    // Other named platforms (offscreen, vnc, eglfs...) need no display server.
    if (!platform.empty() && !platform.starts_with("xcb")) return std::nullopt;
    // Left to choose, Qt also takes a Wayland session when there is one.
    if (platform.empty() && !env("WAYLAND_DISPLAY").empty()) return std::nullopt;

    const std::string display = env("DISPLAY");
    if (display.empty()) return "no display: DISPLAY is not set";
    // A display that is not a local socket gives no path and so passes without a connection
    // attempt.
    if (const auto socket_path = local_x_socket(display); socket_path && !can_connect(*socket_path)) {
        return "no display: cannot connect to the X server at DISPLAY=" + display;
    }
    return std::nullopt;
#endif
}

}  // namespace korvane_pc
