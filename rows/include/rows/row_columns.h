#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace korvane_pc {

namespace proxy_column {
// The eleven cells of a row, which are also the table's first eleven
// (logical) columns, then what bulk checks find: columns of the table that
// no row operation reads or writes as a cell.
enum Index : int {
    OrderId,
    Ip,
    Port,
    Protocol,
    Ptype,
    User,
    Pwd,
    Using,
    Live,
    Rotate,
    Actions,
    Ping,
    ExitIp,
    CheckedAt,
    Count
};
inline constexpr int kCellCount = Actions + 1;
inline constexpr int kColumnCount = Count;
}  // namespace proxy_column

// The identifier of every column: for a cell, the name that _update_row's
// changes use; for every column, the name korvane_pc.ini keeps it under.
inline constexpr std::array<std::string_view, proxy_column::Count> kColumnKeys = {
    "order_id", "ip",   "port",   "protocol", "ptype", "user",    "pwd",
    "using",    "live", "rotate", "actions",  "ping",  "exit_ip", "checked_at",
};

// The cell identifiers alone, in cell order.
inline constexpr std::array<std::string_view, proxy_column::kCellCount> kCellKeys = [] {
    std::array<std::string_view, proxy_column::kCellCount> keys{};
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = kColumnKeys[i];
    return keys;
}();

// The column an identifier names; nothing for any other text.
constexpr std::optional<int> column_of_key(std::string_view key) {
    for (std::size_t column = 0; column < kColumnKeys.size(); ++column) {
        if (kColumnKeys[column] == key) return static_cast<int>(column);
    }
    return std::nullopt;
}

}  // namespace korvane_pc
