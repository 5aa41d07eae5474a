#include "store/row_batch.h"

#include <limits>
#include <stdexcept>

namespace korvane_pc {

namespace {

constexpr std::size_t kPwd = static_cast<std::size_t>(RowText::Pwd);

}  // namespace

void RowBatch::reserve(std::size_t rows, std::size_t text_bytes) {
    entries_.reserve(rows);
    texts_.reserve(text_bytes);
}

void RowBatch::add(const StoredRow& row) {
    // A count and at most five bytes of length for each text.
    constexpr std::size_t header_room = 1 + 5 * kRowTextCount;
    std::size_t total = header_room;
    for (const std::string_view text : row.texts) total += text.size();
    constexpr std::size_t limit = std::numeric_limits<std::uint32_t>::max();
    if (texts_.size() > limit || total > limit - texts_.size()) {
        throw std::length_error("RowBatch: more than 4 GiB of row texts");
    }
    Entry entry{row.id,
                row.paste_id,
                row.checked_at_ms,
                static_cast<std::uint32_t>(texts_.size()),
                0,
                row.ping_ms,
                {},
                0,
                row.cell_count,
                row.tags,
                row.origin};
    const std::size_t start = texts_.size();
    texts_.push_back(static_cast<char>(kRowTextCount - 1));
    for (std::size_t i = 0; i < kRowTextCount; ++i) {
        entry.lengths[i] = static_cast<std::uint32_t>(row.texts[i].size());
        if (i == kPwd) continue;
        std::size_t length = row.texts[i].size();
        while (length >= 0x80) {
            texts_.push_back(static_cast<char>((length & 0x7f) | 0x80));
            length >>= 7;
        }
        texts_.push_back(static_cast<char>(length));
    }
    entry.header_length = static_cast<std::uint8_t>(texts_.size() - start);
    for (std::size_t i = 0; i < kRowTextCount; ++i) {
        if (i != kPwd) texts_.append(row.texts[i]);
    }
    entry.packed_length = static_cast<std::uint32_t>(texts_.size() - start);
    texts_.append(row.texts[kPwd]);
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
    std::size_t offset = entry.offset + entry.header_length;
    for (std::size_t i = 0; i < kRowTextCount; ++i) {
        if (i == kPwd) continue;
        row.texts[i] = texts.substr(offset, entry.lengths[i]);
        offset += entry.lengths[i];
    }
    row.texts[kPwd] = texts.substr(entry.offset + entry.packed_length, entry.lengths[kPwd]);
    return row;
}

std::string_view RowBatch::packed_texts(std::size_t index) const {
    const Entry& entry = entries_.at(index);
    return std::string_view(texts_).substr(entry.offset, entry.packed_length);
}

}  // namespace korvane_pc
