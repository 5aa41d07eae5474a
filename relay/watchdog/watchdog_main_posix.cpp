// korvane_watchdog: hands the system proxy back when its program ends
// without doing so. Started by the program (Watchdog::start), never by hand.
#include <string>
#include <vector>

#include "watchdog_core.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return korvane::watchdog_main(arguments);
}
