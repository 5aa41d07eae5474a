#pragma once

#include <stdexcept>

namespace korvane_client {

// The end of a service call whose stop token was stopped before the answer
// came. Not a failure of the service, so not a KorvaneError: whoever
// stopped the call expects it.
class CallStopped : public std::runtime_error {
public:
    CallStopped() : std::runtime_error("the call was stopped before its answer") {}
};

}  // namespace korvane_client
