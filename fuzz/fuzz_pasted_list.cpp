// Reading a proxy list of any text in any Format choice, with a few keys
// already in the table, against a plain reference of the line rules (line
// breaks, trimming, schemes, brackets, the formats, the port reading,
// duplicates, "[PARSE]" lines that never hold any part of the text); then
// every export format written from what was read, and read back to the
// same rows.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"
#include "fuzz/fuzz_check.h"
#include "list_formats/export_list.h"
#include "list_formats/list_format.h"
#include "list_formats/pasted_list.h"

namespace {

using korvane_pc::ListFormat;

struct Row {
    std::string address;
    std::int64_t port = 0;
    std::string protocol;
    std::string user;
    std::string password;
    bool operator==(const Row&) const = default;
};

struct Reference {
    std::vector<Row> added;
    std::size_t skipped = 0;
    std::vector<std::string> log_lines;
};

bool is_line_break(char32_t c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x1C || c == 0x1D || c == 0x1E || c == 0x85 ||
           c == 0x2028 || c == 0x2029;
}

// Lines at every line break; CR LF is one break. Empty lines do not matter
// here: they are dropped after trimming.
std::vector<std::string> reference_lines(std::string_view text) {
    std::vector<std::string> lines(1);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = korvane::next_code_point(text, pos);
        if (!is_line_break(c)) {
            lines.back().append(text.substr(start, pos - start));
            continue;
        }
        if (c == 0x0D && pos < text.size() && text[pos] == '\n') ++pos;
        lines.emplace_back();
    }
    return lines;
}

std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX decoded, unless that gives no UTF-8 text or a NUL.
std::string decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    if (!korvane::is_valid_utf8(out) || out.find('\0') != std::string::npos) return text;
    return out;
}

// address, then the port field and what follows it, when there are.
struct Fields {
    std::string address;
    std::optional<std::string> port;
    std::optional<std::string> rest;
};

Fields host_port(const std::string& text) {
    Fields fields;
    std::optional<std::string> after;
    const std::size_t close = text.find(']');
    if (!text.empty() && text[0] == '[' && close != std::string::npos &&
        (close + 1 == text.size() || text[close + 1] == ':')) {
        fields.address = text.substr(1, close - 1);
        if (close + 1 < text.size()) after = text.substr(close + 2);
    } else {
        const std::size_t colon = text.find(':');
        fields.address = text.substr(0, colon);
        if (colon != std::string::npos) after = text.substr(colon + 1);
    }
    if (after) {
        const std::size_t colon = after->find(':');
        fields.port = after->substr(0, colon);
        if (colon != std::string::npos) fields.rest = after->substr(colon + 1);
    }
    return fields;
}

void user_password(const std::string& text, Row& row) {
    const std::size_t colon = text.find(':');
    row.user = text.substr(0, colon);
    row.password = colon == std::string::npos ? "" : text.substr(colon + 1);
}

// The line's proxy, or nothing when its port is bad. The line holds a ":".
std::optional<Row> reference_line(const std::string& line, ListFormat format) {
    Row row;
    const std::string start = lower(line.substr(0, 10));
    std::string scheme;
    for (const char* s : {"http://", "https://", "socks5://", "socks5h://"}) {
        if (start.starts_with(s)) scheme = s;
    }
    Fields fields;
    if (!scheme.empty()) {
        std::string rest = line.substr(scheme.size());
        const std::size_t at = rest.rfind('@');
        if (at != std::string::npos) {
            user_password(rest.substr(0, at), row);
            row.user = decode(row.user);
            row.password = decode(row.password);
            rest = rest.substr(at + 1);
        }
        fields = host_port(rest.substr(0, rest.find_first_of("/?#")));
        fields.address = decode(fields.address);
        row.protocol = scheme == "socks5h://" ? "socks5" : scheme.substr(0, scheme.size() - 3);
    } else if (format == ListFormat::UserPassAtHostPort && line.find('@') != std::string::npos) {
        const std::size_t at = line.rfind('@');
        user_password(line.substr(0, at), row);
        fields = host_port(line.substr(at + 1));
    } else {
        fields = host_port(line);
        if (fields.rest && format != ListFormat::HostPort && format != ListFormat::UserPassAtHostPort) {
            user_password(*fields.rest, row);
        }
    }
    const auto port = fields.port ? korvane::read_whole_number(*fields.port) : std::nullopt;
    if (!port) return std::nullopt;
    row.address = fields.address;
    row.port = *port;
    return row;
}

Reference reference(std::string_view text, ListFormat format,
                    const std::vector<std::pair<std::string, std::int64_t>>& table) {
    Reference result;
    std::set<std::pair<std::string, std::int64_t>> known(table.begin(), table.end());
    std::size_t position = 0;
    for (const std::string& raw : reference_lines(text)) {
        const std::string line = korvane::trim(raw);
        if (line.empty()) continue;
        ++position;
        if (line.find(':') == std::string::npos) continue;
        const std::optional<Row> row = reference_line(line, format);
        if (!row) {
            result.log_lines.push_back("[PARSE] Lỗi dòng " + std::to_string(position) + ": port không hợp lệ");
            continue;
        }
        if (!known.insert({row->address, row->port}).second) {
            ++result.skipped;
            continue;
        }
        result.added.push_back(*row);
    }
    return result;
}

// Whether the text is read line by line: unless its first line, after a
// byte-order mark, is a heading of our CSV columns, IP and Port among them.
// A first line with a quote is left to the other properties.
bool read_by_lines(std::string_view text) {
    std::string first = reference_lines(korvane::trim(text)).front();
    if (first.starts_with("\xEF\xBB\xBF")) first.erase(0, 3);
    if (first.find(':') != std::string::npos) return true;
    if (first.find('"') != std::string::npos) return false;
    std::set<std::string> names;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = first.find(',', start);
        const std::string cell = first.substr(start, comma - start);
        bool ours = false;
        for (const std::string_view column : korvane_pc::kCsvColumns) ours = ours || column == cell;
        if (!ours) return true;
        names.insert(cell);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return names.count("IP") == 0 || names.count("Port") == 0;
}

std::vector<Row> rows_of(const korvane_pc::PastedList& list) {
    std::vector<Row> rows;
    rows.reserve(list.added.size());
    for (const auto& proxy : list.added) {
        rows.push_back({std::string(proxy.address), proxy.port, std::string(proxy.protocol),
                        std::string(proxy.user), std::string(proxy.password)});
    }
    return rows;
}

// "[PARSE] Lỗi dòng {n}: {reason}", positions rising, nothing of the text.
void check_log_lines(const std::vector<std::string>& lines) {
    std::size_t last = 0;
    for (const std::string& line : lines) {
        const std::string head = "[PARSE] Lỗi dòng ";
        FUZZ_CHECK(line.starts_with(head));
        const std::size_t colon = line.find(": ", head.size());
        FUZZ_CHECK(colon != std::string::npos);
        const auto position = korvane::read_whole_number(line.substr(head.size(), colon - head.size()));
        FUZZ_CHECK(position && static_cast<std::size_t>(*position) > last);
        last = static_cast<std::size_t>(*position);
        const std::string reason = line.substr(colon + 2);
        FUZZ_CHECK(reason == "port không hợp lệ" || reason == "không đủ bộ nhớ" ||
                   reason == "không xử lý được dòng");
    }
}

// The address a host in brackets reads back as.
std::string bare(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.find(']') == host.size() - 1) {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

// Every export format, written from the rows and read back, gives them
// again: address (a host in brackets as the one inside), port, user name
// and password where the format carries them, protocol where it does.
void check_round_trip(const std::vector<Row>& rows) {
    for (const ListFormat format : korvane_pc::kListFormats) {
        std::vector<korvane_pc::ExportRow> exported;
        std::vector<Row> expected;
        std::set<std::pair<std::string, std::int64_t>> keys;
        std::size_t collapsed = 0;
        for (const Row& row : rows) {
            korvane_pc::ExportRow out;
            out.ip = row.address;
            out.port = std::to_string(row.port);
            // A URL line carries the protocols of the List tab alone; CSV any.
            const bool known = row.protocol == "http" || row.protocol == "https" || row.protocol == "socks5";
            out.protocol = format == ListFormat::Csv || known ? row.protocol : "http";
            if (out.protocol.empty()) out.protocol = "socks5";
            out.user = row.user;
            out.pwd = row.password;
            exported.push_back(out);

            Row back;
            back.address = format == ListFormat::Csv ? row.address : bare(row.address);
            back.port = row.port;
            if (korvane_pc::carries_protocol(format)) back.protocol = out.protocol;
            if (format != ListFormat::HostPort) {
                back.user = row.user;
                back.password = row.password;
            }
            if (!keys.insert({back.address, back.port}).second) {
                ++collapsed;
                continue;
            }
            expected.push_back(back);
        }
        const std::string text = korvane_pc::export_text(exported, format, "\r\n");
        const ListFormat choice = korvane_pc::carries_protocol(format) ? ListFormat::HostPortUserPass : format;
        const korvane_pc::PastedList read =
            korvane_pc::read_pasted_list(text, choice, std::vector<korvane_pc::ProxyKey>{});
        std::vector<Row> got = rows_of(read);
        // Lines without a protocol of their own read as the tab's choice,
        // unless one went as its URL.
        if (!korvane_pc::carries_protocol(format)) {
            for (Row& row : got) row.protocol.clear();
        }
        FUZZ_CHECK(read.log_lines.empty());
        FUZZ_CHECK(read.skipped == collapsed);
        FUZZ_CHECK(got == expected);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto format = static_cast<ListFormat>(input.ConsumeIntegralInRange<int>(0, 2));
    std::vector<std::pair<std::string, std::int64_t>> table;
    const std::size_t rows = input.ConsumeIntegralInRange<std::size_t>(0, 4);
    for (std::size_t i = 0; i < rows; ++i) {
        std::string address = input.ConsumeRandomLengthString(24);
        table.emplace_back(std::move(address), input.ConsumeIntegral<std::int64_t>());
    }
    const std::string text = input.ConsumeRemainingBytesAsString();

    std::vector<korvane_pc::ProxyKey> table_keys;
    table_keys.reserve(table.size());
    for (const auto& [address, port] : table) table_keys.push_back({address, port});
    const korvane_pc::PastedList result = korvane_pc::read_pasted_list(text, format, table_keys);
    check_log_lines(result.log_lines);

    if (read_by_lines(text)) {
        const Reference expected = reference(text, format, table);
        FUZZ_CHECK(result.skipped == expected.skipped);
        FUZZ_CHECK(result.log_lines == expected.log_lines);
        FUZZ_CHECK(rows_of(result) == expected.added);
    }

    // What the window can hand over: pasted text, and files, which are UTF-8
    // text without a NUL.
    if (korvane::is_valid_utf8(text) && text.find('\0') == std::string::npos) check_round_trip(rows_of(result));
    return 0;
}
