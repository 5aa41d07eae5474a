#pragma once

#include "list_formats/export_list.h"
#include "list_formats/list_format.h"
#include "rows/proxy_row.h"

namespace korvane_pc {

// Which rows an export takes; each in the order the table shows them.
enum class ExportScope {
    Selected,
    // The rows the filter lets through.
    Shown,
    // Every row, as the table shows them with no filter.
    All,
    // Every row whose Live cell reads "Live", filter or not.
    Live,
};

enum class ExportTarget { Clipboard, File };

struct ExportChoice {
    ExportScope scope = ExportScope::Shown;
    ListFormat format = ListFormat::HostPortUserPass;
    ExportTarget target = ExportTarget::Clipboard;
};

// The row as an export writes it: address and port in their text forms,
// user name and password as stored, a waiting check's row with the verdict
// it had, the check results as the table shows them.
ExportRow export_row(const ProxyRow& row);

}  // namespace korvane_pc
