#include "rows/action_cell.h"

#include <cmath>

#include "common/text.h"

namespace korvane_pc {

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
    const auto first = label.find_first_not_of("[]");
    if (first == std::string::npos) return {};
    label = label.substr(first, label.find_last_not_of("[]") - first + 1);
    return korvane::ascii_lower(label);
}

std::optional<std::size_t> action_segment(int x, int box_x, int box_width, std::size_t pieces) {
    if (box_width <= 0 || pieces == 0) return std::nullopt;
    const double segment_width = static_cast<double>(box_width) / static_cast<double>(pieces);
    const double index = std::floor(static_cast<double>(x - box_x) / segment_width);
    if (index < 0 || index >= static_cast<double>(pieces)) return std::nullopt;
    return static_cast<std::size_t>(index);
}

ActionSpan action_segment_span(int box_x, int box_width, std::size_t pieces, std::size_t index) {
    if (box_width <= 0 || pieces == 0 || index >= pieces) return {box_x, 0};
    // The first offset that action_segment puts in segment `k` or later. The
    // exact quotient is only a first guess: the boundaries are those of the
    // floating-point arithmetic above, whatever its rounding.
    const auto first_offset = [&](std::size_t k) {
        if (k >= pieces) return box_width;
        const auto width = static_cast<std::size_t>(box_width);
        int offset = static_cast<int>((k * width + pieces - 1) / pieces);
        const auto segment_at = [&](int o) { return *action_segment(box_x + o, box_x, box_width, pieces); };
        while (offset > 0 && segment_at(offset - 1) >= k) --offset;
        while (offset < box_width && segment_at(offset) < k) ++offset;
        return offset;
    };
    const int left = first_offset(index);
    return {box_x + left, first_offset(index + 1) - left};
}

}  // namespace korvane_pc
