#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/log_file.h"
#include "list_formats/list_format.h"

// Exporting rows of the proxy table to a file, in any list format.
namespace korvane_pc {

// One row as the table shows it: the address and port in their text forms
// (a port 080 as 80), the user name and password exactly as stored (in the
// clear: the export is the user's own list), the other cells as shown.
struct ExportRow {
    std::string order_id;
    std::string ip;
    std::string port;
    std::string protocol;
    std::string ptype;
    std::string user;
    std::string pwd;
    std::string using_mark;
    std::string live;
    std::string ping;
    std::string exit_ip;
    std::string rotate;
};

// The CSV's heading: every column of the table but Actions, in the order of
// ExportRow.
inline constexpr std::array<std::string_view, 12> kCsvColumns = {
    "Order ID", "IP", "Port", "Proto", "Type", "User", "Pass", "Using", "Live", "Ping", "Exit IP", "Rotate",
};

// The rows as an export file holds them. The line formats give one line per
// row, each ended by line_end, as list_line() writes it: a row that the
// format cannot hold so that it reads back the same goes as its URL line
// instead. CSV: UTF-8 with a byte-order mark, the heading row, RFC 4180
// quoting, CR LF after every record, and every cell that begins with "=",
// "+", "-", "@", a tab or a CR (after any "'") behind one more "'", so that
// a spreadsheet shows it as text and never runs it as a formula; the List
// tab reads such a file back, guard undone.
std::string export_text(const std::vector<ExportRow>& rows, ListFormat format,
                        std::string_view line_end = korvane::kLineBreak);

struct ExportOptions {
    std::string_view line_end = korvane::kLineBreak;
    // The protocol a line without one reads back with: the List tab's
    // Protocol choice.
    std::string_view plain_protocol = "http";
    // In the formats without a protocol, a row that a plain line would give
    // another protocol (loses_protocol) goes as its URL, which keeps it.
    bool keep_protocol = true;
};

// As above, with the options.
std::string export_text(const std::vector<ExportRow>& rows, ListFormat format, const ExportOptions& options);

// For the export dialog: of these rows, how many go as their URL to keep
// their protocol, and how many read back with another protocol all the
// same (keep_protocol off, or a protocol no URL line reads back with, such
// as socks4). CSV keeps every protocol.
struct ProtocolFate {
    std::size_t as_url = 0;
    std::size_t lost = 0;
};
ProtocolFate protocol_fate(const std::vector<ExportRow>& rows, ListFormat format, const ExportOptions& options);

// Writes export_text(rows, format) to the file through a temporary file in
// the same folder renamed over it, readable and writable by the current user
// alone. Throws std::system_error on failure (its text names the file,
// never what was to be written); the old file then stays as it was.
void export_to_file(const std::filesystem::path& file, const std::vector<ExportRow>& rows, ListFormat format);
void export_to_file(const std::filesystem::path& file, const std::vector<ExportRow>& rows, ListFormat format,
                    const ExportOptions& options);

}  // namespace korvane_pc
