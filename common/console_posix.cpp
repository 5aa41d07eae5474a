#include "console.h"

namespace korvane {

// Terminals here take the bytes as they come; UTF-8 is their norm.
void use_utf8_console_output() noexcept {}

}  // namespace korvane
