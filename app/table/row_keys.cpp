#include "table/row_keys.h"

#include <algorithm>
#include <string>

#include <QString>

#include "app/qt_text.h"
#include "common/text.h"

namespace korvane_pc {

namespace {

// Shown masked, so ordered only by whether there is one: the order of the
// rows must not tell anything about the passwords.
constexpr std::string_view kMaskedText = "****";

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text of a cell as the table shows it, for the columns that are no
// stored cell.
std::string_view shown_text(const ProxyRow& row, int column) {
    switch (column) {
    case ProxyTableModel::Pwd: return row.cell(column).empty() ? std::string_view() : kMaskedText;
    case ProxyTableModel::ExitIp:
        return row.check_detail() != nullptr ? row.check_detail()->exit_ip : std::string_view();
    default: return row.cell(column);
    }
}

}  // namespace

SortKind sort_kind(int column) {
    switch (column) {
    case ProxyTableModel::OrderId:
    case ProxyTableModel::Port:
    case ProxyTableModel::Ping:
    case ProxyTableModel::CheckedAt: return SortKind::Number;
    case ProxyTableModel::Actions: return SortKind::None;
    default: return column >= 0 && column < ProxyTableModel::kColumnCount ? SortKind::Text : SortKind::None;
    }
}

SortKeys::SortKeys(const ProxyTableModel& rows, int column) {
    const SortKind kind = sort_kind(column);
    keys_.resize(static_cast<std::size_t>(rows.row_count()));
    for (int i = 0; i < rows.row_count(); ++i) {
        const ProxyRow& row = rows.row_at(i);
        Key& key = keys_[static_cast<std::size_t>(i)];
        if (column == ProxyTableModel::Ping) {
            if (row.ping_ms() != ProxyRow::kNoPing) key = {{}, row.ping_ms(), Number};
            continue;
        }
        // By the time itself, not by its "5 phút trước".
        if (column == ProxyTableModel::CheckedAt) {
            if (row.checked_at_ms() != ProxyRow::kNeverChecked) key = {{}, row.checked_at_ms(), Number};
            continue;
        }
        const std::string_view text = shown_text(row, column);
        if (korvane::trim_view(text).empty()) continue;
        if (kind == SortKind::Number) {
            if (const auto number = korvane::read_whole_number(text)) {
                key = {{}, *number, Number};
                continue;
            }
        }
        if (is_ascii(text)) {
            key = {text, 0, Text};
        } else {
            key = {folded_.emplace_back(folded_text(text)), 0, Text};
        }
    }
}

bool SortKeys::before(int a, int b, bool descending) const {
    const Key& x = keys_[static_cast<std::size_t>(a)];
    const Key& y = keys_[static_cast<std::size_t>(b)];
    if (x.kind != y.kind) {
        if (x.kind == Empty || y.kind == Empty) return y.kind == Empty;
        return descending ? x.kind > y.kind : x.kind < y.kind;
    }
    int order = 0;
    if (x.kind == Number) {
        order = x.number < y.number ? -1 : (x.number > y.number ? 1 : 0);
    } else if (x.kind == Text) {
        order = natural_compare(x.text, y.text);
    }
    return descending ? order > 0 : order < 0;
}

int natural_compare(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            // Two runs of digits: by value, whatever their length, leading
            // zeros aside.
            while (i < a.size() && a[i] == '0') ++i;
            while (j < b.size() && b[j] == '0') ++j;
            std::size_t end_a = i;
            std::size_t end_b = j;
            while (end_a < a.size() && is_digit(a[end_a])) ++end_a;
            while (end_b < b.size() && is_digit(b[end_b])) ++end_b;
            if (end_a - i != end_b - j) return end_a - i < end_b - j ? -1 : 1;
            const int digits = a.substr(i, end_a - i).compare(b.substr(j, end_b - j));
            if (digits != 0) return digits < 0 ? -1 : 1;
            i = end_a;
            j = end_b;
            continue;
        }
        const auto x = static_cast<unsigned char>(lower(a[i]));
        const auto y = static_cast<unsigned char>(lower(b[j]));
        if (x != y) return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    return j < b.size() ? -1 : 0;
}

std::string folded_text(std::string_view utf8) {
    if (is_ascii(utf8)) return korvane::ascii_lower(utf8);
    return to_utf8(to_qstring(utf8).toCaseFolded());
}

bool contains_folded(std::string_view text, std::string_view folded_needle) {
    if (folded_needle.empty()) return true;
    // One pass over an ASCII text, lower-casing as it goes; the first byte
    // beyond ASCII sends the text the long way, through case folding. A
    // match found before it stands either way: folding leaves the ASCII
    // letters before it as their lower case.
    const char first = folded_needle.front();
    const std::size_t size = text.size();
    const std::size_t length = folded_needle.size();
    for (std::size_t start = 0; start < size; ++start) {
        const char c = text[start];
        if (static_cast<unsigned char>(c) >= 0x80)
            return folded_text(text).find(folded_needle) != std::string::npos;
        if (lower(c) != first || size - start < length) continue;
        std::size_t k = 1;
        while (k < length && lower(text[start + k]) == folded_needle[k]) ++k;
        if (k == length) return true;
    }
    return false;
}

}  // namespace korvane_pc
