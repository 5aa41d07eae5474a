#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "common/json_value.h"

namespace korvane_pc {

// A cell read back: a whole number when its text reads as one, else the text.
using CellValue = std::variant<std::int64_t, std::string>;

CellValue read_cell(std::string_view text);
// The number in plain decimal, or the text itself.
std::string cell_text(const CellValue& value);
// A number as a JSON integer, a text as a JSON string.
korvane::Json to_json(const CellValue& value);

}  // namespace korvane_pc
