#include "app/table/check_age.h"

namespace korvane_pc {

std::string age_text(std::int64_t age_ms) {
    constexpr std::int64_t kMinute = std::int64_t{60} * 1000;
    constexpr std::int64_t kHour = 60 * kMinute;
    constexpr std::int64_t kDay = 24 * kHour;
    if (age_ms < kMinute) return "vừa xong";
    if (age_ms < kHour) return std::to_string(age_ms / kMinute) + " phút trước";
    if (age_ms < kDay) return std::to_string(age_ms / kHour) + " giờ trước";
    return std::to_string(age_ms / kDay) + " ngày trước";
}

}  // namespace korvane_pc
