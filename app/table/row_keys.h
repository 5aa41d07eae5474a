#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "app/table/proxy_table_model.h"

namespace korvane_pc {

// How a column orders its rows: numbers by value (a cell that is no number
// comes after the numbers, as text), texts case-insensitively with runs of
// digits read as numbers (10.0.0.9 before 10.0.0.10), and empty cells last
// whichever way the column is sorted.
enum class SortKind { None, Number, Text };
SortKind sort_kind(int column);

// The sort keys of every row for one column, read once so that a sort
// compares plain values.
class SortKeys {
public:
    SortKeys(const ProxyTableModel& rows, int column);

    // Whether model row a comes before model row b; false for a tie.
    // Empty cells come last in both directions.
    bool before(int a, int b, bool descending) const;

private:
    enum Class : std::uint8_t { Number, Text, Empty };
    struct Key {
        std::string_view text;
        std::int64_t number = 0;
        Class kind = Empty;
    };

    std::vector<Key> keys_;
    // Texts beyond ASCII, case-folded; a deque, so the views stay valid.
    std::deque<std::string> folded_;
};

// Texts in case-insensitive, digit-aware order; the texts are ASCII or
// already case-folded.
int natural_compare(std::string_view a, std::string_view b);

// The text that a case-insensitive search compares: case-folded UTF-8.
std::string folded_text(std::string_view utf8);

// Whether `text` contains `folded_needle` (case-folded), letter case aside.
bool contains_folded(std::string_view text, std::string_view folded_needle);

}  // namespace korvane_pc
