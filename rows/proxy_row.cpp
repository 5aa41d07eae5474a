#include "rows/proxy_row.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "common/text.h"

namespace korvane_pc {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string normalised_cell(std::string_view text) {
    if (const auto number = korvane::read_whole_number(text)) return std::to_string(*number);
    return std::string(text);
}

bool is_normalised(std::string_view text) {
    if (text.empty()) return true;
    // Plain decimal is its own text form, in range or not (out of range it
    // reads as no number): "0", or digits without a leading zero after an
    // optional "-", "-0" apart.
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), is_digit) &&
        (digits.front() != '0' || (digits.size() == 1 && digits.size() == text.size()))) {
        return true;
    }
    // Most other cells cannot read as a number: one ASCII character that is
    // no digit, sign or blank settles it (non-ASCII bytes may belong to a
    // Unicode blank, so they do not).
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (!is_digit(c) && byte != '+' && byte != '-' && byte > 0x20 && byte < 0x80) return true;
    }
    const auto number = korvane::read_whole_number(text);
    return !number || std::to_string(*number) == text;
}

ProxyRow ProxyRow::copy() const {
    ProxyRow row;
    const std::size_t cells = cell_count_;
    if (cells != 0) {
        const std::size_t words = cells + (block_[cells - 1] + 3) / 4;
        row.block_ = std::make_unique_for_overwrite<std::uint32_t[]>(words);
        std::memcpy(row.block_.get(), block_.get(), words * sizeof(std::uint32_t));
    }
    if (detail_) row.detail_ = std::make_unique<RowCheckDetail>(*detail_);
    row.id_ = id_;
    row.paste_id_ = paste_id_;
    row.checked_at_ms_ = checked_at_ms_;
    row.ping_ms_ = ping_ms_;
    row.cell_count_ = cell_count_;
    row.tags_ = tags_;
    row.flags_ = static_cast<std::uint8_t>(flags_ & ~kPending);
    row.origin_ = origin_;
    return row;
}

void RowWriter::set(int column, std::string_view text) {
    if (column < 0 || column >= proxy_column::kCellCount) return;
    if (text.size() > std::numeric_limits<std::uint32_t>::max() - texts_.size())
        throw std::length_error("table row too long");
    spans_[static_cast<std::size_t>(column)] = {static_cast<std::uint32_t>(texts_.size()),
                                                static_cast<std::uint32_t>(text.size())};
    texts_.append(text);
}

void RowWriter::keep_cells(int count) { cell_count_ = std::clamp(count, 0, proxy_column::kCellCount); }

void RowWriter::set_origin(RowOrigin origin, std::uint64_t paste_id) {
    origin_ = origin;
    paste_id_ = paste_id;
}

void RowWriter::restore(std::uint64_t id, std::uint8_t tags, std::int32_t ping_ms, std::int64_t checked_at_ms,
                        std::optional<RowCheckDetail> detail) {
    id_ = id;
    tags_ = tags;
    ping_ms_ = ping_ms;
    checked_at_ms_ = checked_at_ms;
    detail_ = std::move(detail);
}

void RowWriter::clear() {
    texts_.clear();
    spans_.fill({0, 0});
    cell_count_ = proxy_column::kCellCount;
    origin_ = RowOrigin::Unknown;
    paste_id_ = 0;
    id_ = 0;
    tags_ = ProxyRow::NoTags;
    ping_ms_ = ProxyRow::kNoPing;
    checked_at_ms_ = ProxyRow::kNeverChecked;
    detail_.reset();
}

void RowBuffer::add_cells(const CellTexts& cells, RowOrigin origin, std::uint64_t paste_id) {
    add([&cells, origin, paste_id](RowWriter& row) {
        row.set_origin(origin, paste_id);
        const std::size_t kept = std::min<std::size_t>(cells.size(), proxy_column::kCellCount);
        row.keep_cells(static_cast<int>(kept));
        for (std::size_t i = 0; i < kept; ++i) row.set(static_cast<int>(i), cells[i]);
    });
}

ProxyRow RowWriter::make_row() const {
    ProxyRow row;
    row.cell_count_ = static_cast<std::uint8_t>(cell_count_);
    row.origin_ = origin_;
    row.paste_id_ = paste_id_;
    row.id_ = id_;
    row.tags_ = tags_;
    row.ping_ms_ = ping_ms_;
    row.checked_at_ms_ = checked_at_ms_;
    if (detail_) row.detail_ = std::make_unique<RowCheckDetail>(*detail_);
    if (cell_count_ == 0) return row;
    const auto cells = static_cast<std::size_t>(cell_count_);
    std::size_t total = 0;
    for (std::size_t c = 0; c < cells; ++c) total += spans_[c].second;
    if (total > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("table row too long");
    row.block_ = std::make_unique_for_overwrite<std::uint32_t[]>(cells + (total + 3) / 4);
    char* texts = reinterpret_cast<char*>(row.block_.get() + cells);
    std::uint32_t end = 0;
    for (std::size_t c = 0; c < cells; ++c) {
        const auto [offset, length] = spans_[c];
        char* cell = texts + end;
        if (length != 0) std::memcpy(cell, texts_.data() + offset, length);
        end += length;
        row.block_[c] = end;
        if (!is_normalised({cell, length})) row.flags_ |= ProxyRow::kNeedsNormalising;
        if (c == proxy_column::Using && length != 0) row.flags_ |= ProxyRow::kUsingText;
    }
    return row;
}

}  // namespace korvane_pc
