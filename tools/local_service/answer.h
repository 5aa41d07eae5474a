#pragma once

#include <string>
#include <string_view>

#include "tools/local_service/local_service.h"

namespace korvane::local_service {

// Status line and headers of an answer, in the scripted order, ending with
// the blank line.
std::string answer_head(const Answer& answer);

// Method, target and headers from the bytes a client sent (the body is
// left to the caller).
RecordedRequest parse_request_head(std::string_view received);

}  // namespace korvane::local_service
