#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// Reading a pasted list of proxies, one per line, into new table rows. Kept
// free of Qt and of the table so that it can be fuzzed on its own.
namespace korvane_pc {

// Duplicate keys: address, ":", port. Compared exactly, letter case included.
using ProxyKeys = std::unordered_set<std::string>;

// The key of a pasted proxy: the address unchanged and the port in decimal.
std::string proxy_key(std::string_view address, std::int64_t port);
// The key of a row already in the table, from the text forms of its cells.
std::string proxy_key(std::string_view address_text, std::string_view port_text);

struct PastedProxy {
    std::string address;  // the line's first field, unchanged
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
// silently. A proxy whose key is in known_keys is skipped; every added
// proxy's key joins known_keys, so a repeated line is skipped too.
PastedList read_pasted_list(std::string_view text, ProxyKeys& known_keys);

// "Đã thêm {added} proxy mới[, bỏ qua {skipped} bản trùng]."
std::string added_message(std::size_t added, std::size_t skipped);

}  // namespace korvane_pc
