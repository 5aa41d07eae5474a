#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "relay/watchdog.h"
#include "tests/support/temp_program_dir.h"

namespace korvane::testing {

// The watchdog beside this test program, with its journals and log in dir.
WatchdogOptions watchdog_options(const std::filesystem::path& dir, std::uint16_t relay_port);
inline WatchdogOptions watchdog_options(const TempProgramDir& dir, std::uint16_t relay_port) {
    return watchdog_options(dir.path(), relay_port);
}

// Waits until done() holds; false when the hang guard ran out first.
bool wait_for(const std::function<bool()>& done, std::chrono::seconds guard = std::chrono::seconds(60));

// This test program again, as the main program its watchdog looks after: it
// runs a relay, lets it take the system proxy (Windows), starts the watchdog
// and, when asked, releases it; then it waits to be killed.
class WatchdogParent {
public:
    WatchdogParent(const TempProgramDir& dir, bool release);
    ~WatchdogParent();
    WatchdogParent(const WatchdogParent&) = delete;
    WatchdogParent& operator=(const WatchdogParent&) = delete;

    // Kills it as kill -9 (TerminateProcess) does; when it was killed.
    std::chrono::steady_clock::time_point kill() const;
    // Waits for the watchdog to end (a hang guard); false when it did not.
    bool watchdog_ended() const;

private:
    std::uint64_t parent_ = 0;  // pid, or a process HANDLE
    std::uint64_t watchdog_ = 0;
};

// The parent's part when this program was started as one; -1 otherwise.
int run_watchdog_parent_role(int argc, char** argv);

#ifdef _WIN32
// ProxyEnable and ProxyServer as Wine's registry holds them now.
std::uint64_t registry_enable();
std::string registry_server();
#endif

}  // namespace korvane::testing
