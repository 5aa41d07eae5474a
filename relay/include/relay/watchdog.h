#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "system_proxy/direct_route_guard.h"

namespace korvane {

// The watchdog: a small program of its own (korvane_watchdog.exe beside
// korvane_pc.exe, no console window) that waits for the main program to end
// and, when it ends without having handed the system proxy back (a crash, a
// kill), hands it back for it: the guard's repair first, then the relay's
// hand-back, as the next start would.
struct WatchdogOptions {
    std::filesystem::path program;  // the watchdog's executable
    std::uint16_t relay_port = 0;
    GuardJournalFiles handback_journal;  // handback_journal_files()
    GuardJournalFiles guard_journal;     // korvane_client::guard_journal_files()
    std::filesystem::path log_file;      // where it says what it did
};

// The main program's hold on its watchdog.
class Watchdog {
public:
    // Starts the watchdog for this process. Throws RelayError when it cannot
    // be started.
    static std::unique_ptr<Watchdog> start(const WatchdogOptions& options);
    // Does not end it: a program that ends without release() is one the
    // watchdog looks after.
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // The system proxy has been handed back (or the relay no longer holds
    // it): the watchdog ends without touching anything.
    void release() noexcept;
    // Its exit status once it has ended, waiting at most `guard`; nothing
    // while it runs.
    std::optional<int> wait_for_exit(std::chrono::milliseconds guard);
    std::uint64_t process_id() const;

private:
    struct Impl;
    explicit Watchdog(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The watchdog's command line, as the launcher writes it and the program
// reads it (UTF-8).
struct WatchdogArguments {
    std::uint64_t parent_id = 0;
    std::uint64_t parent_started = 0;
    std::uint16_t relay_port = 0;
    // The inherited handle (Windows event) or descriptor (POSIX pipe) that
    // says "released".
    std::uint64_t released = 0;
    GuardJournalFiles handback_journal;
    GuardJournalFiles guard_journal;
    std::filesystem::path log_file;
};

std::vector<std::string> watchdog_command_line(const WatchdogArguments& arguments);
// Nothing for a command line that is not the launcher's.
std::optional<WatchdogArguments> parse_watchdog_command_line(const std::vector<std::string>& arguments);

}  // namespace korvane
