#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "app/table/proxy_table_model.h"
#include "checks/check_batch.h"

namespace korvane_pc {

// One way the strip can check rows: which check each row gets.
struct CheckWay {
    // As the strip's choice shows it.
    std::string_view label;
    CheckKind (*kind_of)(const ProxyRow& row);
};

// As the row's double-click Check: the service for rows with an order id, a
// direct connection for the others.
CheckKind kind_as_double_click(const ProxyRow& row);
// A GET of the check URL through the row's own proxy, with its account.
CheckKind kind_through_proxy(const ProxyRow& row);
// What the proxy speaks (http, https, socks5), found out and written into
// the row's Protocol cell, then checked that way.
CheckKind kind_detect_protocol(const ProxyRow& row);

// The ways offered, the first chosen at start.
namespace check_way {
enum Index : std::size_t { AsDoubleClick, ThroughProxy, DetectProtocol, Count };
}  // namespace check_way

inline constexpr std::array<CheckWay, check_way::Count> kCheckWays = {{
    {"Như Check (API status / kết nối trực tiếp)", kind_as_double_click},
    {"Qua proxy (GET check URL)", kind_through_proxy},
    {"Dò giao thức", kind_detect_protocol},
}};

// The job that checks a whole row this way; its texts are views into the
// row.
CheckJob check_job(const ProxyRow& row, CheckKind kind);

// The jobs of these model rows, in the order given, checked the given way.
// A row of fewer than eleven cells is left out, as its double-click does
// nothing; `taken` gets the rows that have a job.
CheckBatch check_batch(const ProxyTableModel& model, const std::vector<int>& rows, const CheckWay& way,
                       std::vector<int>& taken);

}  // namespace korvane_pc
