#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace korvane_pc {

// The whole text of a failure. what() ends at the first NUL, so a failure
// that carries its text apart (a KorvaneError quoting the service's answer)
// gives that text instead.
std::string failure_text(const std::exception& error);

// Writes a diagnostic trace of a failure to standard error: where it arose,
// its kind and its text.
void write_trace(std::string_view where, const std::exception& error);
void write_trace(std::string_view where, std::exception_ptr error);

// Runs one event handler to its end. A failure that escapes it ends that
// handler only: its trace goes to standard error and the window goes on.
template <class Handler>
void run_handler(std::string_view name, Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        write_trace(name, std::current_exception());
    }
}

}  // namespace korvane_pc
