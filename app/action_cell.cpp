/*
 * Splits a cell's text into action pieces, reduces a piece to a bare lowercase label, and finds
 * which of several equal-width segments of a box an x coordinate falls in.
 */
#include "app/action_cell.h"

#include <cmath>

#include "common/text.h"

namespace korvane_pc {

// The pieces are views into the caller's text, so they must not outlive it. Blank pieces are
// dropped and do not count towards the number of segments.
std::vector<std::string_view> action_pieces(std::string_view cell) {
    std::vector<std::string_view> pieces;
    const auto keep = [&pieces](std::string_view piece) {
        if (!korvane::trim(piece).empty()) pieces.push_back(piece);
    };
    std::size_t start = 0;
    std::size_t found = cell.find(kActionSeparator);
    while (found != std::string_view::npos) {
        keep(cell.substr(start, found - start));
        start = found + kActionSeparator.size();
        found = cell.find(kActionSeparator, start);
    }
    keep(cell.substr(start));
    return pieces;
}

std::string action_label(std::string_view piece) {
    std::string label = korvane::trim(piece);
    // A piece of nothing but brackets gives an empty label; "[Use]" gives "use".
    const auto first = label.find_first_not_of("[]");
    if (first == std::string::npos) return {};
    label = label.substr(first, label.find_last_not_of("[]") - first + 1);
    return korvane::ascii_lower(label);
}

std::optional<std::size_t> action_segment(int x, int box_x, int box_width, std::size_t pieces) {
    if (box_width <= 0 || pieces == 0) return std::nullopt;
    const double segment_width = static_cast<double>(box_width) / static_cast<double>(pieces);
    const double index = std::floor(static_cast<double>(x - box_x) / segment_width);
    // The right edge is outside: with width 90 and 3 pieces, offset 45 gives 1 and offset 90 gives
    // nothing.
    if (index < 0 || index >= static_cast<double>(pieces)) return std::nullopt;
    return static_cast<std::size_t>(index);
}

}  // namespace korvane_pc
