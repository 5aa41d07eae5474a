#pragma once

#include <stdexcept>

namespace korvane_client {

// The failure of a service call or of a proxy operation's own argument check;
// its text is fit to show the user.
class KorvaneError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace korvane_client
