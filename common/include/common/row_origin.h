#pragma once

#include <cstdint>

namespace korvane_pc {

// Where a table row came from: what a load replaces and what it keeps.
enum class RowOrigin : std::uint8_t {
    Unknown = 0,
    // "Tải danh sách (Token)": replaced by the next load.
    Service = 1,
    // The Manual tab.
    Manual = 2,
    // The List tab: pasted text, a file opened or dropped, a CSV export read back.
    ListPaste = 3,
    ListFile = 4,
    CsvImport = 5,
};

}  // namespace korvane_pc
