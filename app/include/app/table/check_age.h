#pragma once

#include <cstdint>
#include <string>

namespace korvane_pc {

// How long ago a check result came, as the Checked column shows it: "vừa
// xong" within the first minute (and for a time ahead of the clock, which
// was set back), then "5 phút trước", "3 giờ trước", "2 ngày trước".
std::string age_text(std::int64_t age_ms);

}  // namespace korvane_pc
