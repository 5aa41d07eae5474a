/*
 * Turns a cell's text into a whole number where it reads as one and into a string otherwise, and
 * writes such a value back out as text or JSON.
 */
#include "checks/cell_value.h"

#include "common/text.h"

namespace korvane_pc {

CellValue read_cell(std::string_view text) {
    if (const auto number = korvane::read_whole_number(text)) return *number;
    return std::string(text);
}

std::string cell_text(const CellValue& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
    return std::get<std::string>(value);
}

korvane::Json to_json(const CellValue& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
    return std::get<std::string>(value);
}

}  // namespace korvane_pc
