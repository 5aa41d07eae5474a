#pragma once

#include "common/json_value.h"

namespace korvane_pc {

// Whether a status answer of the service says the proxy is live. Only the
// top-level members of an object count: "live", else "alive" (live when
// filled), else "status" (live when its text form, lower-cased, is "1",
// "true", "ok", "success" or "live"). Any other answer counts as live.
bool is_live_answer(const korvane::Json& answer);

}  // namespace korvane_pc
