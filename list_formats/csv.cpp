#include "csv.h"

#include <utility>

#include "common/text.h"

namespace korvane_pc {

namespace {

bool is_formula_start(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r'; }

// Whether the cell, after any run of "'", begins like a formula.
bool looks_like_formula(std::string_view cell) {
    const std::size_t first = cell.find_first_not_of('\'');
    return first != std::string_view::npos && is_formula_start(cell[first]);
}

// The length of the line break at pos (CR LF is one), or 0.
std::size_t line_break_at(std::string_view text, std::size_t pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (!korvane::may_start_line_break(byte)) return 0;
    std::size_t next = pos;
    const char32_t c = korvane::next_code_point(text, next);
    if (!korvane::is_line_break(c)) return 0;
    if (c == U'\r' && next < text.size() && text[next] == '\n') ++next;
    return next - pos;
}

// Whether the cell must be quoted: a comma, a quote or a line break in it.
// One pass over its bytes; the line-break reader only for a cell holding a
// byte that may start one (find_first_of with a set called memchr once a
// byte, a third of a CSV export's time).
bool needs_quotes(std::string_view cell) {
    bool may_break = false;
    for (const char c : cell) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ',' || c == '"') return true;
        may_break = may_break || korvane::may_start_line_break(byte);
    }
    return may_break && korvane::holds_line_break(cell);
}

}  // namespace

void append_csv_cell(std::string& out, std::string_view cell) {
    const bool guarded = looks_like_formula(cell);
    const bool quoted = needs_quotes(cell);
    if (quoted) out += '"';
    if (guarded) out += '\'';
    if (quoted) {
        for (const char c : cell) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    } else {
        out.append(cell);
    }
}

std::string_view unguarded_cell(std::string_view cell) {
    if (cell.starts_with('\'') && looks_like_formula(cell.substr(1))) return cell.substr(1);
    return cell;
}

bool CsvReader::next(std::vector<std::string_view>& cells, TextStore& store) {
    cells.clear();
    unclosed_ = false;
    if (pos_ >= text_.size()) return false;
    bool record_ends = false;
    while (!record_ends) cells.push_back(read_cell(store, record_ends));
    return true;
}

std::string_view CsvReader::read_cell(TextStore& store, bool& record_ends) {
    const bool quoted = pos_ < text_.size() && text_[pos_] == '"';
    std::string joined;  // the quoted text up to its last doubled quote, unescaped
    std::string_view last;
    if (quoted) {
        ++pos_;
        while (true) {
            const std::size_t quote = text_.find('"', pos_);
            if (quote == std::string_view::npos) {
                last = text_.substr(pos_);
                pos_ = text_.size();
                unclosed_ = true;
                break;
            }
            if (quote + 1 < text_.size() && text_[quote + 1] == '"') {
                joined.append(text_.substr(pos_, quote + 1 - pos_));
                pos_ = quote + 2;
                continue;
            }
            last = text_.substr(pos_, quote - pos_);
            pos_ = quote + 1;
            break;
        }
    }
    const std::size_t plain_start = pos_;
    std::size_t break_length = 0;
    while (pos_ < text_.size() && text_[pos_] != ',') {
        break_length = line_break_at(text_, pos_);
        if (break_length != 0) break;
        ++pos_;
    }
    const std::string_view plain = text_.substr(plain_start, pos_ - plain_start);

    if (pos_ >= text_.size()) {
        record_ends = true;
    } else if (break_length != 0) {
        pos_ += break_length;
        record_ends = true;
    } else {
        ++pos_;  // the ","
    }
    if (!quoted) return plain;
    if (joined.empty() && plain.empty()) return last;
    joined.append(last);
    joined.append(plain);
    return store.keep(std::move(joined));
}

}  // namespace korvane_pc
