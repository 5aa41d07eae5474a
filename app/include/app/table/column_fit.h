#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace korvane_pc {

// How the columns of a table without scroll bars share its width, so that
// the last column is always on screen whole.
struct ColumnPlan {
    // Widths of the columns before the last, as set or dragged by the user.
    std::vector<int> preferred;
    // Widths they give way down to, one by one, when the table narrows.
    std::vector<int> minimum;
    // The last column: never narrower than `last_needed`, and `last_wanted`
    // wide before any other column gives way.
    int last_needed = 0;
    int last_wanted = 0;
};

// The widths of all columns, the last one included, for a table `available`
// pixels wide. While there is room the columns before the last keep their
// preferred widths and the last takes the rest. Short of room they give way
// in proportion to what each has above its minimum, the last keeping
// `last_wanted`; at their minimums the last goes down to `last_needed`. The
// column `pinned`, the one the user is dragging, keeps its width as long as
// the others can give way. The widths add up to `available` unless even the
// minimums do not fit.
std::vector<int> fit_column_widths(const ColumnPlan& plan, int available, std::optional<std::size_t> pinned = {});

// The narrowest table that shows every column at its minimum and the last
// one whole.
int narrowest_fit(const ColumnPlan& plan);

}  // namespace korvane_pc
