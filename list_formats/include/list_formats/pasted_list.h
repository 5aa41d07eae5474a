#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "list_formats/list_format.h"
#include "list_formats/proxy_key.h"

// Reading a list of proxies, pasted or from a file, into new table rows.
namespace korvane_pc {

// Texts that reading had to make rather than view (decoded from a URL,
// unquoted from CSV). They keep their place while the store lives, moved or
// not; a copy would leave the views behind, so there is none.
class TextStore {
public:
    TextStore() = default;
    TextStore(TextStore&&) = default;
    TextStore& operator=(TextStore&&) = default;
    TextStore(const TextStore&) = delete;
    TextStore& operator=(const TextStore&) = delete;
    ~TextStore() = default;

    std::string_view keep(std::string text);

private:
    std::vector<std::unique_ptr<std::string>> texts_;
};

// One proxy read from a line. The texts view the list's text or the list's
// store.
struct PastedProxy {
    std::string_view address;  // without the brackets that may enclose it
    std::int64_t port = 0;
    // The line's own protocol: its scheme (socks5h read as socks5) or its
    // CSV cell; empty when the line has none and the tab's choice applies.
    std::string_view protocol;
    std::string_view user;
    std::string_view password;
};

struct PastedList {
    std::vector<PastedProxy> added;  // new proxies, in the order of their lines
    std::size_t skipped = 0;         // lines whose key was already known
    // "[PARSE] Lỗi dòng {n}: {reason}" for lines that could not be read, in
    // order. They never hold any part of the text: a line may carry a
    // password.
    std::vector<std::string> log_lines;
    TextStore decoded;
};

// Splits text into lines at every line break, trims each and drops the empty
// ones; a line's position counts only the lines kept. A line without ":" is
// left out silently. Otherwise, whatever the format:
// - a line that begins with http://, https://, socks5:// or socks5h:// (in
//   any letter case) is scheme://[user[:password]@]host:port, the user name,
//   password and host percent-decoded, split at the last "@";
// - else the line is read in `format` (ProxyUrl and Csv read as
//   HostPortUserPass): host:port:user:password (the password keeps the rest
//   of the line, ":" included), host:port (further fields ignored), or
//   user:password@host:port (split at the last "@", then the part before it
//   at the first ":"; a line without "@" is host:port).
// A host that begins with "[" and whose first "]" ends it is the address
// inside the brackets ("[2001:db8::1]:8080"); otherwise the address is all
// up to the first ":", unchanged. The port is the next field read as a whole
// number; a line where it is missing or is no number is logged by position.
// A text whose first line is a CSV heading naming our columns, "IP" and
// "Port" among them (a CSV export of the table), is read as CSV instead:
// one proxy per record, cells in the columns the heading names, the
// formula guard of the export undone; positions count the records, the
// heading as 1.
// A proxy whose key the table holds (in_table), or that stands on an
// earlier line, is skipped. The result views the text: it must outlive it.
PastedList read_pasted_list(std::string_view text, ListFormat format,
                            const std::function<bool(const ProxyKey&)>& in_table);
// The same against a list of the table's keys.
PastedList read_pasted_list(std::string_view text, ListFormat format, const std::vector<ProxyKey>& table_keys);

// "Đã thêm {added} proxy mới[, bỏ qua {skipped} bản trùng]."
std::string added_message(std::size_t added, std::size_t skipped);

}  // namespace korvane_pc
