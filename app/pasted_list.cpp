#include "app/pasted_list.h"

#include <exception>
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
void read_line(std::string_view line, std::size_t position, ProxyKeys& known_keys, PastedList& result) {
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
    const auto [key, is_new] = known_keys.insert(proxy_key(address, *port));
    if (!is_new) {
        ++result.skipped;
        return;
    }
    try {
        result.added.push_back({std::string(address), *port});
    } catch (...) {
        // A line that did not make it into the table must not hide a later copy.
        known_keys.erase(key);
        throw;
    }
}

}  // namespace

std::string proxy_key(std::string_view address, std::int64_t port) {
    return proxy_key(address, std::to_string(port));
}

std::string proxy_key(std::string_view address_text, std::string_view port_text) {
    std::string key;
    key.reserve(address_text.size() + 1 + port_text.size());
    key += address_text;
    key += ':';
    key += port_text;
    return key;
}

PastedList read_pasted_list(std::string_view text, ProxyKeys& known_keys) {
    PastedList result;
    const std::vector<std::string> lines = korvane::split_lines(text);
    known_keys.reserve(known_keys.size() + lines.size());
    result.added.reserve(lines.size());
    std::size_t position = 0;
    for (const std::string& raw : lines) {
        const std::string line = korvane::trim(raw);
        if (line.empty()) continue;
        ++position;
        try {
            read_line(line, position, known_keys, result);
        } catch (const std::exception& error) {
            result.log_lines.push_back(parse_failure(position, failure_reason(error)));
        }
    }
    return result;
}

std::string added_message(std::size_t added, std::size_t skipped) {
    std::string message = "Đã thêm " + std::to_string(added) + " proxy mới";
    if (skipped != 0) message += ", bỏ qua " + std::to_string(skipped) + " bản trùng";
    message += '.';
    return message;
}

}  // namespace korvane_pc
