/*
 * Turns export rows into text, as CSV or as a line per proxy from append_list_line(), and writes
 * that text to a file. The export_text() and export_to_file() overloads all end in export_rows(),
 * where a set plain_protocol chooses the protocol-keeping form. protocol_fate() repeats the same
 * append_list_line() calls on a scratch line to count what happens to the protocols, so its choice
 * of overload has to stay in step with export_rows().
 */
#include "list_formats/export_list.h"

#include <optional>

#include "common/atomic_file.h"
#include "csv.h"
#include "list_formats/copy_text.h"
#include "proxy_line.h"

namespace korvane_pc {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kCsvLineEnd = "\r\n";

void append_csv_record(std::string& out, const ExportRow& row) {
    // The order must match kCsvColumns, which supplies the header; the static_assert catches a
    // different count, not a swapped pair.
    const std::string* const cells[] = {&row.order_id, &row.ip,   &row.port,    &row.protocol,
                                        &row.ptype,    &row.user, &row.pwd,     &row.using_mark,
                                        &row.live,     &row.ping, &row.exit_ip, &row.rotate};
    static_assert(std::size(cells) == kCsvColumns.size());
    bool first = true;
    for (const std::string* cell : cells) {
        if (!first) out += ',';
        first = false;
        append_csv_cell(out, *cell);
    }
    out.append(kCsvLineEnd);
}

// The rows' text; plain_protocol set keeps protocols in the plain formats.
std::string export_rows(const std::vector<ExportRow>& rows, ListFormat format, std::string_view line_end,
                        std::optional<std::string_view> plain_protocol) {
    std::string out;
    // About what a row of a typical list takes, so that the text seldom moves.
    out.reserve(rows.size() * (format == ListFormat::Csv ? 96 : 64) + 256);
    // CSV returns from this branch, so line_end and plain_protocol have no effect on it.
    if (format == ListFormat::Csv) {
        out.append(kByteOrderMark);
        bool first = true;
        // Column names are written as they are, without append_csv_cell(), so they must need no
        // quoting.
        for (const std::string_view column : kCsvColumns) {
            if (!first) out += ',';
            first = false;
            out.append(column);
        }
        out.append(kCsvLineEnd);
        for (const ExportRow& row : rows) append_csv_record(out, row);
        return out;
    }
    for (const ExportRow& row : rows) {
        const ProxyText proxy{row.ip, row.port, row.protocol, row.user, row.pwd};
        if (plain_protocol) {
            append_list_line(out, proxy, format, *plain_protocol);
        } else {
            append_list_line(out, proxy, format);
        }
        // The last line gets its line_end too, and no rows give an empty text.
        out.append(line_end);
    }
    return out;
}

std::optional<std::string_view> kept_protocol(const ExportOptions& options) {
    if (!options.keep_protocol) return std::nullopt;
    return options.plain_protocol;
}

}  // namespace

std::string export_text(const std::vector<ExportRow>& rows, ListFormat format, std::string_view line_end) {
    return export_rows(rows, format, line_end, std::nullopt);
}

std::string export_text(const std::vector<ExportRow>& rows, ListFormat format, const ExportOptions& options) {
    return export_rows(rows, format, options.line_end, kept_protocol(options));
}

ProtocolFate protocol_fate(const std::vector<ExportRow>& rows, ListFormat format, const ExportOptions& options) {
    ProtocolFate fate;
    // CSV has a protocol cell of its own, so both counts stay at their defaults.
    if (format == ListFormat::Csv) return fate;
    const auto kept = kept_protocol(options);
    std::string line;
    for (const ExportRow& row : rows) {
        // append_list_line() appends, so the previous row's line has to go first.
        line.clear();
        const ProxyText proxy{row.ip, row.port, row.protocol, row.user, row.pwd};
        if (kept) {
            append_list_line(line, proxy, format, *kept);
        } else {
            append_list_line(line, proxy, format);
        }
        // What the line reads back with: its scheme's, or the tab's.
        const auto scheme = line_scheme(line);
        const std::string_view read_back = scheme ? scheme->protocol : options.plain_protocol;
        if (!loses_protocol(row.protocol, read_back)) {
            if (scheme && format != ListFormat::ProxyUrl && loses_protocol(row.protocol, options.plain_protocol))
                ++fate.as_url;
            continue;
        }
        ++fate.lost;
    }
    return fate;
}

void export_to_file(const std::filesystem::path& file, const std::vector<ExportRow>& rows, ListFormat format) {
    korvane::write_file_atomically(file, export_text(rows, format));
}

void export_to_file(const std::filesystem::path& file, const std::vector<ExportRow>& rows, ListFormat format,
                    const ExportOptions& options) {
    korvane::write_file_atomically(file, export_text(rows, format, options));
}

}  // namespace korvane_pc
