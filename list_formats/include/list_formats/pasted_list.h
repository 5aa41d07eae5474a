#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "list_formats/list_format.h"
#include "list_formats/proxy_key.h"
#include "list_formats/table_keys.h"

// Reading a list of proxies, pasted or from a file, into new table rows and
// changes of the logins of rows already there.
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

// The other cells of a row that a CSV export of the table gave, exactly as
// written (the formula guard undone); a column that the CSV's heading does
// not name is nothing, and the row takes the tab's own value for it. A row
// with an order id other than "MANUAL" is a row of the service again.
struct RowCells {
    std::optional<std::string_view> order_id;
    std::optional<std::string_view> ptype;
    std::optional<std::string_view> using_mark;
    std::optional<std::string_view> live;
    std::optional<std::string_view> ping;  // whole milliseconds, as the export writes them, or empty
    std::optional<std::string_view> exit_ip;
    std::optional<std::string_view> rotate;
};

// A row of the table whose login a line changes: the row as the table
// named it in its answer, and the user name and password it is to hold.
struct LoginUpdate {
    TableRowId row = 0;
    std::string_view user;
    std::string_view password;
};

// Why a whole text was refused; nothing of it is added or changed then.
enum class ListRefusal {
    None,
    // The first line looks like a CSV heading (cells parted by ",", no
    // ":"), the next like a record, no line reads as a proxy, and the
    // heading is not our export's: a column of it that is not ours
    // (refusal_column), or IP or Port missing (refusal_column 0).
    UnknownCsvHeading,
    // Our CSV export, with a quote that is never closed; the record it
    // opens in is refusal_line (the heading is 1).
    UnclosedCsvQuote,
};

// A Format choice that reads lines this one did not read whole: `lines`
// lines with a user name that it reads as proxies, dropped or not read now.
struct FormatOffer {
    ListFormat format = ListFormat::Auto;
    std::size_t lines = 0;
};

struct PastedList {
    // New proxies, in the order of their lines.
    std::vector<PastedProxy> added;
    // Beside `added`, one for each, when the text is our CSV export; else
    // empty.
    std::vector<RowCells> added_cells;
    // Rows of the table whose login changes, one entry per row, in the
    // order of the first line that changed it, with its last login.
    std::vector<LoginUpdate> updated;
    // Lines that changed the login of a row of the table or of a proxy of
    // an earlier line.
    std::size_t updated_lines = 0;
    // Lines whose proxy is known already: in the table or on an earlier line.
    std::size_t skipped = 0;
    // Positions of the lines that could not be read, in order.
    std::vector<std::size_t> unreadable;
    // Positions of the lines without ":", left out.
    std::vector<std::size_t> without_colon;
    // Lines read whose Format left fields out, and the Format they were
    // read in.
    std::size_t dropped_fields = 0;
    ListFormat format = ListFormat::HostPortUserPass;
    // Where dropped or unread lines have the shape of another Format.
    std::optional<FormatOffer> offer;

    ListRefusal refusal = ListRefusal::None;
    std::size_t refusal_column = 0;
    std::size_t refusal_line = 0;

    // "[PARSE] Lỗi dòng {n}: {reason}" for lines that could not be read, in
    // order. They never hold any part of the text: a line may carry a
    // password.
    std::vector<std::string> log_lines;
    TextStore decoded;

    bool refused() const { return refusal != ListRefusal::None; }
    // The cells of added[i] from a CSV, or nothing.
    const RowCells* cells_of(std::size_t i) const { return i < added_cells.size() ? &added_cells[i] : nullptr; }
};

// Reads a pasted text or a list file's text.
//
// Lines: the text is split at every line break; each line is trimmed and
// the empty ones are dropped; a line's position counts only the lines kept.
// A line without ":" is left out (counted in without_colon, not logged).
// Otherwise, whatever the format:
// - a line that begins with http://, https://, socks5:// or socks5h:// (in
//   any letter case) is scheme://[user[:password]@]host:port, the user name,
//   password and host percent-decoded, split at the last "@";
// - else the line is read in `format` (ProxyUrl and Csv read as
//   HostPortUserPass): host:port:user:password (the password keeps the rest
//   of the line, ":" included), host:port (further fields ignored, and
//   counted as dropped), or user:password@host:port (split at the last "@",
//   then the part before it at the first ":"; a line without "@" is
//   host:port, its further fields dropped), or Auto, below.
// A host that begins with "[" and whose first "]" ends it is the address
// inside the brackets ("[2001:db8::1]:8080"); otherwise the address is all
// up to the first ":", unchanged. The port is the next field read as a whole
// number; a line where it is missing or is no number is logged by position
// ("port không hợp lệ").
//
// Auto reads each line by its shape, in this order:
// 1. a proxy URL, as above;
// 2. "[address]:port[:user[:password]]";
// 3. an IPv6 address without brackets (korvane::is_ipv6_address): when the line
//    is one, its last group might as well be a port, and it is not read
//    ("IPv6 phải đặt trong [ ]"); when only the line without its last
//    ":field" is one and that field is a whole number, that is the address
//    and the field the port (2001:db8:0:0:0:0:0:1:8080);
// 4. host:port[:user[:password]] when the first field holds no "@" and the
//    second is a whole number: an "@" further on is part of the user name
//    or password (1.2.3.4:8080:alice:p@ss);
// 5. user[:password]@host:port when what follows the last "@" is host:port
//    and nothing more (its host by rules 2 and 3): the password may hold
//    "@" and ":" (alice:p@ss:w@1.2.3.4:8080);
// 6. otherwise host:port[:user[:password]], which reads or fails its port.
// So "alice:123:x@h:80" reads as host alice, port 123 (rule 4 before 5),
// and "a:80::b", an IPv6 address, is not read: the explicit Formats read
// what Auto leaves in doubt.
//
// CSV: a text whose first line is a CSV heading naming our columns alone,
// "IP" and "Port" among them (a CSV export of the table), is read as CSV
// instead: one proxy per record, cells in the columns the heading names,
// the formula guard of the export undone, line breaks inside quotes kept
// exactly (CR LF, LF, CR); positions count the records, the heading as 1.
// The other cells of each added row come in added_cells. A quote never
// closed refuses the text, and so does a heading of another program
// (ListRefusal).
//
// Duplicates and logins: a proxy without a user name is skipped when some
// row of the table, or an earlier line, has its address and port. A proxy
// with a user name is another proxy than those of other user names at the
// same address and port (a gateway's sessions):
// - a row (or earlier line) with its address, port and user name is the
//   same proxy: skipped when the passwords are equal or the line has none,
//   else its password changes;
// - else the first row with its address and port and no user name takes
//   the line's user name and password, unless an earlier line gave it one
//   (a second row without a login there keeps none); else the proxy of an
//   earlier line there without a user name takes them;
// - else it is added.
// Rows of the table that change are in `updated`; proxies of earlier lines
// change in `added`. Both count in updated_lines.
//
// A failure while one line is handled logs "[PARSE] Lỗi dòng {n}: {reason}"
// with a reason that holds nothing of the line, and reading goes on. The
// result views the text (and its own store), never the table's answers, so
// that the table may change as the result is applied; the text must outlive
// it. The table is asked while reading runs, on the caller's thread. Hand
// the text over untrimmed: white space at its end may belong to a CSV's
// last cell.
PastedList read_proxy_list(std::string_view text, ListFormat format, const ProxyTableKeys& table);

// As read_proxy_list, with the duplicate rule of address and port alone: a
// proxy whose key the table holds (in_table), or that stands on an earlier
// line, is skipped whatever its login, and no login changes.
PastedList read_pasted_list(std::string_view text, ListFormat format,
                            const std::function<bool(const ProxyKey&)>& in_table);
// The same against a list of the table's keys.
PastedList read_pasted_list(std::string_view text, ListFormat format, const std::vector<ProxyKey>& table_keys);

// "Đã thêm {added} proxy mới[, bỏ qua {skipped} bản trùng]."
std::string added_message(std::size_t added, std::size_t skipped);

}  // namespace korvane_pc
