#include "store/row_batch.h"

#include <limits>
#include <stdexcept>

namespace korvane_pc {

void RowBatch::reserve(std::size_t rows, std::size_t text_bytes) {
    entries_.reserve(rows);
    texts_.reserve(text_bytes);
}

void RowBatch::add(const StoredRow& row) {
    std::size_t total = 0;
    for (const std::string_view text : row.texts) total += text.size();
    constexpr std::size_t limit = std::numeric_limits<std::uint32_t>::max();
    if (texts_.size() > limit || total > limit - texts_.size()) {
        throw std::length_error("RowBatch: more than 4 GiB of row texts");
    }
    Entry entry{row.id,      row.paste_id, row.checked_at_ms, static_cast<std::uint32_t>(texts_.size()),
                row.ping_ms, {},           row.cell_count,    row.tags,
                row.origin};
    for (std::size_t i = 0; i < kRowTextCount; ++i) {
        entry.lengths[i] = static_cast<std::uint32_t>(row.texts[i].size());
        texts_.append(row.texts[i]);
    }
    entries_.push_back(entry);
}

void RowBatch::rearrange(const std::vector<std::size_t>& order) {
    if (order.size() != entries_.size()) throw std::invalid_argument("RowBatch::rearrange: not a permutation");
    std::vector<Entry> rearranged;
    rearranged.reserve(entries_.size());
    for (const std::size_t from : order) rearranged.push_back(entries_.at(from));
    entries_ = std::move(rearranged);
}

StoredRow RowBatch::operator[](std::size_t index) const {
    const Entry& entry = entries_.at(index);
    StoredRow row;
    row.id = entry.id;
    row.cell_count = entry.cell_count;
    row.tags = entry.tags;
    row.ping_ms = entry.ping_ms;
    row.checked_at_ms = entry.checked_at_ms;
    row.origin = entry.origin;
    row.paste_id = entry.paste_id;
    const std::string_view texts(texts_);
    std::size_t offset = entry.offset;
    for (std::size_t i = 0; i < kRowTextCount; ++i) {
        row.texts[i] = texts.substr(offset, entry.lengths[i]);
        offset += entry.lengths[i];
    }
    return row;
}

}  // namespace korvane_pc
