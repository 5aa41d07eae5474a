#pragma once

#include <system_error>

namespace korvane {

// Windows error codes (GetLastError, registry status) whose message is the
// system's own text in UTF-8 followed by the code, e.g.
// "Access is denied. (error 5)". Defined by Windows builds only.
const std::error_category& windows_category();

}  // namespace korvane
