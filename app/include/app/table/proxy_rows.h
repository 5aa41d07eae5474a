#pragma once

#include <string_view>

#include "app/table/proxy_table_model.h"
#include "checks/cell_value.h"
#include "common/json_value.h"

namespace korvane_pc {

// The action cells: of a rotating proxy, and of every other row.
inline constexpr std::string_view kRotateActions = "[Use]   [Rotate]   [Check]";
inline constexpr std::string_view kStaticActions = "[Use]   [Check]";

// Order id and type of the rows typed on the Manual tab or pasted on the
// List tab.
inline constexpr std::string_view kManualOrderId = "MANUAL";
inline constexpr std::string_view kManualType = "Manual";

// The `using` cell of the row in use.
inline constexpr std::string_view kUsingText = "Using";

// Whether an order id cell is kManualOrderId exactly, letter case included.
bool is_manual_order_id_exact(std::string_view cell);
// Whether Check connects to the row's proxy itself rather than asking the
// service: rows without an order id and those of the Manual and List tabs,
// letter case counting. A cell that read as a number never is one.
bool is_checked_directly(const CellValue& order_id);
// Whether it is kManualOrderId in any letter case ("manual", "Manual"...).
// A cell that reads as a whole number has a text form of digits, so its
// text settles the question for its value too.
bool is_manual_order_id_any_case(std::string_view cell);

// "Rotate" exactly when the proxy type written as text is "1": the whole
// number 1 or the text "1"; "Static" for anything else.
bool is_rotating_type(const korvane::Json& proxy_type);

// The row of one list item (an object), read in place by the fallbacks of
// a ProxyRecord: its values as text (null as an empty cell; user and
// password empty unless filled), the type, empty status cells and the
// action cell that fits the type.
void fill_row(const korvane::Json& item, ProxyTableModel::RowWriter& row);

}  // namespace korvane_pc
