#pragma once

#include <string>
#include <string_view>

#include "common/json_value.h"

namespace korvane_client {

// The answer as the client log and the "API HTTP" failure show it: CR and LF
// each become one blank, passwords are masked, then the first 1000
// characters are kept.
std::string answer_snippet(std::string_view text);

// Raises KorvaneError when an object answer marks itself failed: its
// "status" or "success" member is false, or the text "false" in any letter
// case. The message is the first filled of "msg" and "message".
void raise_if_marked_failed(const korvane::Json& answer);

}  // namespace korvane_client
