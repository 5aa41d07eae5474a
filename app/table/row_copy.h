#pragma once

#include <string>
#include <vector>

#include "app/table/proxy_table_model.h"
#include "list_formats/copy_text.h"

namespace korvane_pc {

using CopyFormat = std::string (*)(const CopiedProxy&);

// Address and port as the table shows them elsewhere (080 is 80); the
// user name and password exactly as stored, or they would not work.
CopiedProxy copied_proxy(const ProxyRow& row);

// Puts one line per row on the clipboard, in the order given. Rows that
// went meanwhile are passed over; with none left the clipboard stays.
void copy_rows(const ProxyTableModel& model, const std::vector<std::string>& iids, CopyFormat format);

}  // namespace korvane_pc
