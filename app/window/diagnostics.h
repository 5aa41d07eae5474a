#pragma once

#include <exception>
#include <optional>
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

// Runs `action`: nothing when it succeeds, else what `describe` makes of
// the failure that escaped it.
template <class Action, class Describe>
std::optional<std::string> failure_of(Action&& action, Describe&& describe) {
    try {
        std::forward<Action>(action)();
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::forward<Describe>(describe)(error);
    }
}

// The same, giving the failure's whole text.
template <class Action>
std::optional<std::string> failure_of(Action&& action) {
    return failure_of(std::forward<Action>(action),
                      [](const std::exception& error) { return failure_text(error); });
}

// How a handler words the failure of a call to the service: a KorvaneError
// after one set of words, any other failure after another, and that one
// with a trace under the handler's name on standard error as well.
struct ServiceFailureWords {
    std::string_view handler;
    std::string_view korvane_error;
    std::string_view other;
};

// The status text of one failure of a service call, worded as above; writes
// the trace of a failure other than a KorvaneError first.
std::string service_failure_text(const ServiceFailureWords& words, const std::exception& error);

// Runs a service call: nothing when it succeeds, else its failure's status
// text, worded as above.
template <class Action>
std::optional<std::string> service_failure_of(const ServiceFailureWords& words, Action&& action) {
    return failure_of(std::forward<Action>(action),
                      [&words](const std::exception& error) { return service_failure_text(words, error); });
}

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
