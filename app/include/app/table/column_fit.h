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
    // wide while the others can give way.
    int last_needed = 0;
    int last_wanted = 0;
    // Columns that give way only once the others are at their minimums
    // and the last is down to `last_needed` (what tells one proxy from
    // another); none when empty.
    std::vector<bool> kept;
    // The last column's width at which its contents show in full (the
    // action labels whole, rather than their short form at `last_needed`):
    // it gives way from `last_wanted` down to this first, before any other
    // column narrows, and below it only once the columns not kept are at
    // their minimums. None: the same as `last_wanted`.
    std::optional<int> last_full;
    // By column before the last: for a column that either shows its
    // heading whole or takes no room (a result column with nothing in it
    // yet), the width it shows whole at; none for the others. Such a column
    // that would get less gets 0 and leaves its room to the others.
    std::vector<std::optional<int>> whole;
};

// The widths of all columns, the last one included, for a table `available`
// pixels wide. The last column takes `last_wanted` and the others share the
// rest in proportion to their preferred widths: the room beyond those widths
// when there is some. Short of room, they give way in this order: the last
// column down to `last_full`; the columns not kept, by the same factor,
// down to their minimums; the last down to `last_needed`; then the kept
// columns down to theirs. With no other column shown, the last takes it
// all. The column `pinned`, the one the user is dragging, keeps its width as
// long as the others can give way, the last one keeping `last_wanted` until
// every other is at its minimum, and they share what it leaves; a column
// with a whole width is not collapsed while pinned, and stops at that width.
// The widths add up to `available` unless even the minimums do not fit.
std::vector<int> fit_column_widths(const ColumnPlan& plan, int available, std::optional<std::size_t> pinned = {});

// The narrowest table that shows every column at its minimum, but those
// that may collapse, and the last one whole.
int narrowest_fit(const ColumnPlan& plan);

}  // namespace korvane_pc
