#pragma once

#include <string>

#include "checks/cell_value.h"

namespace korvane_pc {

// A snapshot of one table row.
struct RowInfo {
    std::string iid;
    CellValue order_id;
    CellValue ip;
    CellValue port;
    CellValue proto;
    CellValue ptype;
    CellValue user;
    CellValue pwd;
    CellValue using_;  // the `using` cell; `using` is a C++ keyword
    CellValue live;
    CellValue rotate;
    CellValue actions;
    bool is_rotate = false;
};

}  // namespace korvane_pc
