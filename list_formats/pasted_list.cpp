#include "list_formats/pasted_list.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "common/text.h"
#include "csv.h"
#include "list_formats/export_list.h"
#include "proxy_line.h"

namespace korvane_pc {

namespace {

constexpr std::string_view kBadPort = "port không hợp lệ";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string parse_failure(std::size_t position, std::string_view reason) {
    std::string line = "[PARSE] Lỗi dòng ";
    line += std::to_string(position);
    line += ": ";
    line += reason;
    return line;
}

// The reason names the kind of failure only; what() of an arbitrary failure
// might quote the line.
std::string_view failure_reason(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "không đủ bộ nhớ";
    return "không xử lý được dòng";
}

// Reads the lines or records of one text and keeps the count.
class ListReading {
public:
    ListReading(std::size_t expected, const std::function<bool(const ProxyKey&)>& in_table, PastedList& result)
        : in_table_(in_table), keys_(expected), result_(result) {
        result_.added.reserve(expected);
    }

    // Runs reading (which may throw) for one line or record.
    template <class Read>
    void handle(std::size_t position, Read&& read) {
        try {
            PastedProxy proxy;
            switch (std::forward<Read>(read)(proxy)) {
            case LineReading::Proxy: take(proxy); break;
            case LineReading::NoColon: break;
            case LineReading::BadPort: result_.log_lines.push_back(parse_failure(position, kBadPort)); break;
            }
        } catch (const std::exception& error) {
            result_.log_lines.push_back(parse_failure(position, failure_reason(error)));
        }
    }

private:
    void take(const PastedProxy& proxy) {
        const ProxyKey key{proxy.address, proxy.port};
        if (in_table_(key) || keys_.contains(key)) {
            ++result_.skipped;
            return;
        }
        // Remembered as soon as its line is taken, so that a later copy of
        // the line is skipped; a line that could not be taken is not
        // remembered.
        result_.added.push_back(proxy);
        try {
            keys_.insert(key);
        } catch (...) {
            result_.added.pop_back();
            throw;
        }
    }

    const std::function<bool(const ProxyKey&)>& in_table_;
    ProxyKeySet keys_;
    PastedList& result_;
};

// The columns a CSV heading names: for each of ours, its place, or nothing.
// Only a heading of our column names alone, IP and Port among them, is one.
std::optional<std::array<std::optional<std::size_t>, kCsvColumns.size()>> csv_heading(
    const std::vector<std::string_view>& cells) {
    std::array<std::optional<std::size_t>, kCsvColumns.size()> places;
    for (std::size_t cell = 0; cell < cells.size(); ++cell) {
        const auto column = std::find(kCsvColumns.begin(), kCsvColumns.end(), cells[cell]);
        if (column == kCsvColumns.end()) return std::nullopt;
        places[static_cast<std::size_t>(column - kCsvColumns.begin())] = cell;
    }
    if (!places[1] || !places[2]) return std::nullopt;
    return places;
}

// Our CSV export: one proxy per record after the heading.
void read_csv(CsvReader& records, const std::array<std::optional<std::size_t>, kCsvColumns.size()>& places,
              ListReading& reading, TextStore& store) {
    std::vector<std::string_view> cells;
    const auto cell = [&cells, &places](std::size_t column) {
        const auto place = places[column];
        return place && *place < cells.size() ? unguarded_cell(cells[*place]) : std::string_view();
    };
    std::size_t position = 1;
    while (records.next(cells, store)) {
        ++position;
        if (std::all_of(cells.begin(), cells.end(), [](std::string_view c) { return c.empty(); })) continue;
        reading.handle(position, [&](PastedProxy& proxy) {
            const auto port = korvane::read_whole_number(cell(2));
            if (!port) return LineReading::BadPort;
            proxy.address = cell(1);
            proxy.port = *port;
            proxy.protocol = cell(3);
            proxy.user = cell(5);
            proxy.password = cell(6);
            return LineReading::Proxy;
        });
    }
}

}  // namespace

std::string_view TextStore::keep(std::string text) {
    texts_.push_back(std::make_unique<std::string>(std::move(text)));
    return *texts_.back();
}

PastedList read_pasted_list(std::string_view text, ListFormat format,
                            const std::function<bool(const ProxyKey&)>& in_table) {
    PastedList result;
    // Most lists break their lines with LF: a size for the set that spares
    // it growing (it grows all the same when the guess is short).
    const auto expected = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    ListReading reading(expected, in_table, result);

    std::string_view csv = korvane::trim_view(text);
    if (csv.starts_with(kByteOrderMark)) csv.remove_prefix(kByteOrderMark.size());
    CsvReader records(csv);
    std::vector<std::string_view> heading;
    if (records.next(heading, result.decoded)) {
        if (const auto places = csv_heading(heading)) {
            read_csv(records, *places, reading, result.decoded);
            return result;
        }
    }

    korvane::LineReader lines(text);
    std::size_t position = 0;
    for (std::string_view raw; lines.next(raw);) {
        const std::string_view line = korvane::trim_view(raw);
        if (line.empty()) continue;
        ++position;
        reading.handle(position,
                       [&](PastedProxy& proxy) { return read_proxy_line(line, format, result.decoded, proxy); });
    }
    return result;
}

PastedList read_pasted_list(std::string_view text, ListFormat format, const std::vector<ProxyKey>& table_keys) {
    ProxyKeySet table(table_keys.size());
    for (const ProxyKey& key : table_keys) table.insert(key);
    return read_pasted_list(text, format, [&table](const ProxyKey& key) { return table.contains(key); });
}

std::string added_message(std::size_t added, std::size_t skipped) {
    std::string message = "Đã thêm " + std::to_string(added) + " proxy mới";
    if (skipped != 0) message += ", bỏ qua " + std::to_string(skipped) + " bản trùng";
    message += '.';
    return message;
}

}  // namespace korvane_pc
