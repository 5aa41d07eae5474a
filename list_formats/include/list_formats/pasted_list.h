#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "list_formats/proxy_key.h"

// Reading a pasted list of proxies, one per line, into new table rows.
namespace korvane_pc {

struct PastedProxy {
    std::string_view address;  // the line's first field, unchanged: a view of the pasted text
    std::int64_t port = 0;
};

struct PastedList {
    std::vector<PastedProxy> added;  // new proxies, in the order of their lines
    std::size_t skipped = 0;         // lines whose key was already known
    // "[PARSE] Lỗi dòng {n}: {reason}" for lines that could not be read, in
    // order. They never hold any part of the pasted text: a line may carry a
    // password.
    std::vector<std::string> log_lines;
};

// Splits text into lines at every line break, trims each and drops the empty
// ones; a line's position counts only the lines kept. A line is address, ":",
// port, with further ":" fields ignored; a line without ":" is left out
// silently. A proxy whose key the table holds (in_table), or that stands on
// an earlier line, is skipped. The result views the text: it must outlive
// the result.
PastedList read_pasted_list(std::string_view text, const std::function<bool(const ProxyKey&)>& in_table);
// The same against a list of the table's keys.
PastedList read_pasted_list(std::string_view text, const std::vector<ProxyKey>& table_keys);

// "Đã thêm {added} proxy mới[, bỏ qua {skipped} bản trùng]."
std::string added_message(std::size_t added, std::size_t skipped);

}  // namespace korvane_pc
