#include "checks/liveness.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/text.h"

namespace korvane_pc {

namespace {

// The status text lower-cased as Unicode does it, as far as that can give
// one of the live words: ASCII letters and the Kelvin sign, the one other
// character whose lower case is ASCII alone. Nothing when the text holds
// any other character, which no live word does.
std::optional<std::string> lower_for_live_words(std::string_view text) {
    std::string lowered;
    lowered.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = korvane::next_code_point(text, pos);
        if (c == U'\u212A') {
            lowered += 'k';
        } else if (c >= U'A' && c <= U'Z') {
            lowered += static_cast<char>(c - U'A' + U'a');
        } else if (c < 0x80) {
            lowered += static_cast<char>(c);
        } else {
            return std::nullopt;
        }
    }
    return lowered;
}

}  // namespace

bool is_live_answer(const korvane::Json& answer) {
    if (!answer.is_object()) return true;
    if (const auto it = answer.find("live"); it != answer.end()) return korvane::is_filled(*it);
    if (const auto it = answer.find("alive"); it != answer.end()) return korvane::is_filled(*it);
    const auto it = answer.find("status");
    if (it == answer.end()) return true;

    const auto status = lower_for_live_words(korvane::json_text_form(*it));
    if (!status) return false;
    static constexpr std::array<std::string_view, 5> live_words = {"1", "true", "ok", "success", "live"};
    for (const std::string_view word : live_words) {
        if (*status == word) return true;
    }
    return false;
}

}  // namespace korvane_pc
