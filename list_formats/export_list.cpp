#include "list_formats/export_list.h"

#include "common/atomic_file.h"
#include "csv.h"
#include "list_formats/copy_text.h"

namespace korvane_pc {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kCsvLineEnd = "\r\n";

void append_csv_record(std::string& out, const ExportRow& row) {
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

}  // namespace

std::string export_text(const std::vector<ExportRow>& rows, ListFormat format, std::string_view line_end) {
    std::string out;
    // About what a row of a typical list takes, so that the text seldom moves.
    out.reserve(rows.size() * (format == ListFormat::Csv ? 96 : 64) + 256);
    if (format == ListFormat::Csv) {
        out.append(kByteOrderMark);
        bool first = true;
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
        append_list_line(out, {row.ip, row.port, row.protocol, row.user, row.pwd}, format);
        out.append(line_end);
    }
    return out;
}

void export_to_file(const std::filesystem::path& file, const std::vector<ExportRow>& rows, ListFormat format) {
    korvane::write_file_atomically(file, export_text(rows, format));
}

}  // namespace korvane_pc
