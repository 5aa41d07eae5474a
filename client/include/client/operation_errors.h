#pragma once

#include <stdexcept>

namespace korvane_client {

// The ordinary failures of the proxy operations. Deliberately not
// KorvaneError: the desktop handlers report these in other words.

// An order id or port that does not convert to a whole number.
class WholeNumberError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A list answer whose proxy member is a number or true, which no list can
// be read from.
class ProxyListShapeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace korvane_client
