#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "rows/action_cell.h"

namespace {

using korvane_pc::action_label;
using korvane_pc::action_pieces;
using korvane_pc::action_segment;
using korvane_pc::action_segment_span;

struct PiecesCase {
    const char* why;
    std::string_view cell;
    std::vector<std::string_view> pieces;
    std::vector<std::string> labels;
};

TEST(ActionCell, PiecesSplitAtRunsOfThreeSpacesAndReadAsLabels) {
    const std::vector<PiecesCase> cases = {
        {"three labels",
         "[Use]   [Rotate]   [Check]",
         {"[Use]", "[Rotate]", "[Check]"},
         {"use", "rotate", "check"}},
        {"six spaces leave a dropped empty piece", "[Use]      [Check]", {"[Use]", "[Check]"}, {"use", "check"}},
        {"four spaces keep a blank before the label", "[Use]    [Check]", {"[Use]", " [Check]"}, {"use", "check"}},
        {"five spaces keep two blanks after the label",
         "[Use]     [Check]",
         {"[Use]", "  [Check]"},
         {"use", "check"}},
        {"one space is no separator", "[Use] [Check]", {"[Use] [Check]"}, {"use] [check"}},
        {"brackets and case",
         "[USE]   [[Use]]   ]check[",
         {"[USE]", "[[Use]]", "]check["},
         {"use", "use", "check"}},
        {"blank pieces dropped, tabs count as blanks", "   \t   [Use]   ", {"[Use]"}, {"use"}},
        {"empty", "", {}, {}},
        {"blanks only", "       ", {}, {}},
        {"brackets only", "[]", {"[]"}, {""}},
        {"inner brackets stay", "[Us]e]", {"[Us]e]"}, {"us]e"}},
    };
    for (const PiecesCase& c : cases) {
        const std::vector<std::string_view> pieces = action_pieces(c.cell);
        EXPECT_EQ(pieces, c.pieces) << c.why;
        std::vector<std::string> labels;
        labels.reserve(pieces.size());
        for (const std::string_view piece : pieces) labels.push_back(action_label(piece));
        EXPECT_EQ(labels, c.labels) << c.why;
    }
}

struct SegmentCase {
    const char* why;
    int x;
    int box_x;
    int width;
    std::size_t pieces;
    int segment;  // -1: none
};

TEST(ActionCell, SegmentIsTheEqualShareThePositionFallsIn) {
    const std::vector<SegmentCase> cases = {
        {"two: 129 is the first", 129, 0, 260, 2, 0},
        {"two: 130 is the second", 130, 0, 260, 2, 1},
        {"three: 86", 86, 0, 260, 3, 0},
        {"three: 87", 87, 0, 260, 3, 1},
        {"three: 173", 173, 0, 260, 3, 1},
        {"three: 174", 174, 0, 260, 3, 2},
        {"box offset", 1004, 920, 260, 3, 0},
        {"left of the box", 919, 920, 260, 3, -1},
        {"right edge is outside", 260, 0, 260, 2, -1},
        {"zero width", 0, 0, 0, 2, -1},
        {"no pieces", 0, 0, 260, 0, -1},
    };
    for (const SegmentCase& c : cases) {
        const auto got = action_segment(c.x, c.box_x, c.width, c.pieces);
        EXPECT_EQ(got ? static_cast<int>(*got) : -1, c.segment) << c.why;
    }
}

// Every pixel of every width belongs to the span of the segment that the
// dispatch picks for it, and the spans follow one another.
TEST(ActionCell, SegmentSpanIsWhereTheDispatchLooks) {
    for (std::size_t pieces = 1; pieces <= 4; ++pieces) {
        for (int width = 1; width <= 1600; ++width) {
            int next = 0;
            for (std::size_t i = 0; i < pieces; ++i) {
                const auto span = action_segment_span(7, width, pieces, i);
                ASSERT_EQ(span.left, 7 + next) << width << " px, " << pieces << " pieces";
                for (int x = span.left; x < span.left + span.width; ++x) {
                    const auto segment = action_segment(x, 7, width, pieces);
                    ASSERT_TRUE(segment && *segment == i)
                        << "width " << width << ", " << pieces << " pieces: x " << x << " is not in segment " << i;
                }
                next += span.width;
            }
            ASSERT_EQ(next, width);
        }
    }
    EXPECT_EQ(action_segment_span(0, 260, 2, 2).width, 0);
    EXPECT_EQ(action_segment_span(0, 0, 2, 0).width, 0);
}

}  // namespace
