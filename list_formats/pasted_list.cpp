#include "list_formats/pasted_list.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <new>
#include <optional>

#include "common/text.h"

namespace korvane_pc {

namespace {

constexpr std::string_view kBadPort = "port không hợp lệ";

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

// Handles one trimmed, non-empty line.
void read_line(std::string_view line, std::size_t position, const std::function<bool(const ProxyKey&)>& in_table,
               ProxyKeySet& keys, PastedList& result) {
    const std::size_t first_colon = line.find(':');
    if (first_colon == std::string_view::npos) return;  // fewer than two fields
    const std::string_view address = line.substr(0, first_colon);
    std::string_view port_field = line.substr(first_colon + 1);
    port_field = port_field.substr(0, port_field.find(':'));

    const std::optional<std::int64_t> port = korvane::read_whole_number(port_field);
    if (!port) {
        result.log_lines.push_back(parse_failure(position, kBadPort));
        return;
    }
    const ProxyKey key{address, *port};
    if (in_table(key) || keys.contains(key)) {
        ++result.skipped;
        return;
    }
    // Remembered as soon as its line is taken, so that a later copy of the
    // line is skipped; a line that could not be taken is not remembered.
    result.added.push_back({address, *port});
    try {
        keys.insert(key);
    } catch (...) {
        result.added.pop_back();
        throw;
    }
}

}  // namespace

PastedList read_pasted_list(std::string_view text, const std::function<bool(const ProxyKey&)>& in_table) {
    PastedList result;
    // Most pastes break their lines with LF: a size for the set that spares
    // it growing (it grows all the same when the guess is short).
    const auto expected = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    ProxyKeySet keys(expected);
    result.added.reserve(expected);
    korvane::LineReader lines(text);
    std::size_t position = 0;
    for (std::string_view raw; lines.next(raw);) {
        const std::string_view line = korvane::trim_view(raw);
        if (line.empty()) continue;
        ++position;
        try {
            read_line(line, position, in_table, keys, result);
        } catch (const std::exception& error) {
            result.log_lines.push_back(parse_failure(position, failure_reason(error)));
        }
    }
    return result;
}

PastedList read_pasted_list(std::string_view text, const std::vector<ProxyKey>& table_keys) {
    ProxyKeySet table(table_keys.size());
    for (const ProxyKey& key : table_keys) table.insert(key);
    return read_pasted_list(text, [&table](const ProxyKey& key) { return table.contains(key); });
}

std::string added_message(std::size_t added, std::size_t skipped) {
    std::string message = "Đã thêm " + std::to_string(added) + " proxy mới";
    if (skipped != 0) message += ", bỏ qua " + std::to_string(skipped) + " bản trùng";
    message += '.';
    return message;
}

}  // namespace korvane_pc
