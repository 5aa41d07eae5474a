#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rows/cell_texts.h"

// The action cell: labels such as "[Use]" joined by exactly three spaces,
// and where a double-click on it falls.
namespace korvane_pc {

// Splits at runs of three spaces (scanning from the left, each three
// consecutive spaces make one separator) and drops the pieces that are empty
// or blank; the others stay unchanged and in order.
std::vector<std::string_view> action_pieces(std::string_view cell);

// A piece without blanks at both ends, then without "[" and "]" at both
// ends, lower-cased: "[USE]" and "[[Use]]" both give "use".
std::string action_label(std::string_view piece);

// Which of `pieces` equal segments of a cell box [box_x, box_x + box_width)
// the horizontal position x falls in; nullopt outside the box or when there
// is nothing to divide.
std::optional<std::size_t> action_segment(int x, int box_x, int box_width, std::size_t pieces);

// The pixels [left, left + width) that action_segment gives to segment
// `index`: the label of that segment is drawn centred in them, so a label
// is run by a double-click wherever it is drawn. Empty for no segment.
struct ActionSpan {
    int left = 0;
    int width = 0;
};
ActionSpan action_segment_span(int box_x, int box_width, std::size_t pieces, std::size_t index);

}  // namespace korvane_pc
