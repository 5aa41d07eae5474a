#pragma once

#include <string_view>

#include "app/proxy_table_model.h"
#include "common/json_value.h"

namespace korvane_pc {

inline constexpr std::string_view kRotateActions = "[Use]   [Rotate]   [Check]";
inline constexpr std::string_view kStaticActions = "[Use]   [Check]";

// "Rotate" exactly when the proxy type written as text is "1": the whole
// number 1 or the text "1"; "Static" for anything else.
bool is_rotating_type(const korvane::Json& proxy_type);

// The row of one list item (an object), read in place by the fallbacks of
// a ProxyRecord: its values as text (null as an empty cell; user and
// password empty unless filled), the type, empty status cells and the
// action cell that fits the type.
void fill_row(const korvane::Json& item, ProxyTableModel::RowWriter& row);

}  // namespace korvane_pc
