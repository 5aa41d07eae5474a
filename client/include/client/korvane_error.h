#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace korvane_client {

// The failure of a service call or of a proxy operation's own argument check;
// its text is fit to show the user.
class KorvaneError : public std::runtime_error {
public:
    explicit KorvaneError(const std::string& message)
        : std::runtime_error(message), message_(std::make_shared<const std::string>(message)) {}
    explicit KorvaneError(const char* message) : KorvaneError(std::string(message)) {}

    // The whole text. what() ends at the first NUL, and the text may quote
    // an answer of the service that holds one.
    const std::string& message() const noexcept { return *message_; }

private:
    // Shared, so that copying the failure cannot throw.
    std::shared_ptr<const std::string> message_;
};

}  // namespace korvane_client
