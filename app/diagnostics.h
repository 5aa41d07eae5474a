#pragma once

#include <exception>
#include <string_view>
#include <utility>

namespace korvane_pc {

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
