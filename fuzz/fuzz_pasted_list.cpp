// Pasted-list handling of any text, with a few keys already in the table,
// against a plain reference of the line rules: line breaks, trimming, the
// address and port fields, the port reading, duplicates, and "[PARSE]" lines
// that never hold any part of the pasted text.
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
#include "list_formats/pasted_list.h"

namespace {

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

struct Reference {
    std::vector<std::pair<std::string, std::int64_t>> added;
    std::size_t skipped = 0;
    std::vector<std::string> log_lines;
};

Reference reference(std::string_view text, const std::vector<std::pair<std::string, std::int64_t>>& table) {
    Reference result;
    std::set<std::pair<std::string, std::int64_t>> known(table.begin(), table.end());
    std::size_t position = 0;
    for (const std::string& raw : reference_lines(text)) {
        const std::string line = korvane::trim(raw);
        if (line.empty()) continue;
        ++position;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string address = line.substr(0, colon);
        const std::string rest = line.substr(colon + 1);
        const std::optional<std::int64_t> port = korvane::read_whole_number(rest.substr(0, rest.find(':')));
        if (!port) {
            result.log_lines.push_back("[PARSE] Lỗi dòng " + std::to_string(position) + ": port không hợp lệ");
            continue;
        }
        if (!known.insert({address, *port}).second) {
            ++result.skipped;
            continue;
        }
        result.added.emplace_back(address, *port);
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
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
    const korvane_pc::PastedList result = korvane_pc::read_pasted_list(text, table_keys);
    const Reference expected = reference(text, table);

    FUZZ_CHECK(result.skipped == expected.skipped);
    FUZZ_CHECK(result.log_lines == expected.log_lines);
    FUZZ_CHECK(result.added.size() == expected.added.size());
    for (std::size_t i = 0; i < result.added.size(); ++i) {
        FUZZ_CHECK(result.added[i].address == expected.added[i].first);
        FUZZ_CHECK(result.added[i].port == expected.added[i].second);
    }
    return 0;
}
