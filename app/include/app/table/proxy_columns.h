#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include <QtCore/qnamespace.h>

// Everything the program knows of the proxy table's columns, in one table:
// the model, the view and the window all read it.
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
    Count
};
inline constexpr int kCellCount = Actions + 1;
inline constexpr int kColumnCount = Count;
}  // namespace proxy_column

struct ProxyColumn {
    // The identifier that names the column; for a cell, the name that
    // _update_row's changes use.
    std::string_view key;
    const char* heading;
    // Initial width in pixels; for the last column, the width it wants
    // before the others give way.
    int width;
    // Of the heading and of every cell.
    Qt::Alignment alignment;
    // Whether a copied row hands the cell on in its text form, a number in
    // plain decimal (080 as 80), rather than exactly as stored: a user name
    // or password of digits keeps its zeros.
    bool copied_as_text_form;
};

inline constexpr std::array<ProxyColumn, proxy_column::Count> kProxyColumns = {{
    {"order_id", "Order ID", 80, Qt::AlignCenter, false},
    {"ip", "IP", 160, Qt::AlignCenter, true},
    {"port", "Port", 70, Qt::AlignCenter, true},
    {"protocol", "Proto", 70, Qt::AlignCenter, false},
    {"ptype", "Type", 80, Qt::AlignCenter, false},
    {"user", "User", 120, Qt::AlignCenter, false},
    {"pwd", "Pass", 120, Qt::AlignCenter, false},
    {"using", "Using", 70, Qt::AlignCenter, false},
    {"live", "Live", 70, Qt::AlignCenter, false},
    {"rotate", "Rotate", 80, Qt::AlignCenter, false},
    {"actions", "Actions", 260, Qt::AlignCenter, false},
    {"ping", "Ping", 60, Qt::AlignCenter, false},
    {"exit_ip", "Exit IP", 110, Qt::AlignCenter, false},
}};

// The logical columns in the order the table first shows them: the check
// results beside Live, Actions last.
inline constexpr std::array<int, proxy_column::Count> kDisplayOrder = {
    proxy_column::OrderId, proxy_column::Ip,   proxy_column::Port,   proxy_column::Protocol,
    proxy_column::Ptype,   proxy_column::User, proxy_column::Pwd,    proxy_column::Using,
    proxy_column::Live,    proxy_column::Ping, proxy_column::ExitIp, proxy_column::Rotate,
    proxy_column::Actions,
};

// The cell identifiers alone, in cell order.
constexpr std::array<std::string_view, proxy_column::kCellCount> proxy_column_keys() {
    std::array<std::string_view, proxy_column::kCellCount> keys{};
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = kProxyColumns[i].key;
    return keys;
}

}  // namespace korvane_pc
