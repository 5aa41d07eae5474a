#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include <QtCore/qnamespace.h>

#include "rows/row_columns.h"

// How the table shows its columns (proxy_column::Index, kColumnKeys): the
// model, the view and the window all read it.
namespace korvane_pc {

struct ProxyColumn {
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
    {"Order ID", 80, Qt::AlignCenter, false},
    {"IP", 160, Qt::AlignCenter, true},
    {"Port", 70, Qt::AlignCenter, true},
    {"Proto", 70, Qt::AlignCenter, false},
    {"Type", 80, Qt::AlignCenter, false},
    {"User", 120, Qt::AlignCenter, false},
    {"Pass", 120, Qt::AlignCenter, false},
    {"Using", 70, Qt::AlignCenter, false},
    {"Live", 70, Qt::AlignCenter, false},
    {"Rotate", 80, Qt::AlignCenter, false},
    {"Actions", 260, Qt::AlignCenter, false},
    {"Ping (ms)", 70, Qt::AlignCenter, false},
    {"Exit IP", 110, Qt::AlignCenter, false},
    {"Checked", 100, Qt::AlignCenter, false},
}};

// The logical columns in the order the table first shows them: the check
// results beside Live, Actions last.
inline constexpr std::array<int, proxy_column::Count> kDisplayOrder = {
    proxy_column::OrderId, proxy_column::Ip,      proxy_column::Port,   proxy_column::Protocol,
    proxy_column::Ptype,   proxy_column::User,    proxy_column::Pwd,    proxy_column::Using,
    proxy_column::Live,    proxy_column::Ping,    proxy_column::ExitIp, proxy_column::CheckedAt,
    proxy_column::Rotate,  proxy_column::Actions,
};

}  // namespace korvane_pc
