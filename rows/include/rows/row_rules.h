#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json_value.h"
#include "rows/cell_texts.h"
#include "rows/proxy_row.h"

// What the row operations know of a row's cells, apart from any table.
namespace korvane_pc {

// Whether an order id cell is kManualOrderId exactly, letter case included.
bool is_manual_order_id_exact(std::string_view cell);
// Whether it is kManualOrderId in any letter case ("manual", "Manual"...).
// A cell that reads as a whole number has a text form of digits, so its
// text settles the question for its value too.
bool is_manual_order_id_any_case(std::string_view cell);
// Whether Check connects to the row's proxy itself rather than asking the
// service: rows without an order id and those of the Manual and List tabs,
// letter case counting. Given the order id cell's text form; a cell that
// reads as a number never is one.
bool is_checked_directly(std::string_view order_id);

// Whether a type cell marks a rotating proxy: its text form, lower-cased,
// is "rotate".
bool is_rotate_type(std::string_view ptype);

// "Rotate" exactly when the proxy type written as text is "1": the whole
// number 1 or the text "1"; "Static" for anything else.
bool is_rotating_type(const korvane::Json& proxy_type);

// The values one item of a list answer gives its row, as the answer's
// fallbacks find them in the item.
struct ListedProxy {
    const korvane::Json& order_id;
    const korvane::Json& ip;
    const korvane::Json& port;
    const korvane::Json& protocol;
    const korvane::Json& username;
    const korvane::Json& password;
    const korvane::Json& proxy_type;
};

// The row of one listed proxy: its values as text (null as an empty cell;
// user and password empty unless filled), the type, empty status cells and
// the action cell that fits the type.
void fill_row(const ListedProxy& proxy, RowWriter& row);

// Named cell changes, each the text it writes.
using CellChanges = std::vector<std::pair<std::string_view, std::string>>;

// The cells _update_row writes back: the row's cells made up to eleven
// with empty texts, each in its text form (a cell 080 becomes 80), the
// named ones replaced. A name that is no cell's identifier changes nothing.
CellTexts updated_cells(const ProxyRow& row, const CellChanges& changes);

}  // namespace korvane_pc
