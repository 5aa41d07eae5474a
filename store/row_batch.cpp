#include "store/row_batch.h"

#include <array>
#include <cstring>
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
    // The count, then at most five bytes of length for each text.
    std::array<char, 1 + 5 * kRowTextCount> header;
    std::size_t header_length = 0;
    header[header_length++] = static_cast<char>(kRowTextCount - 1);
    std::size_t total = 0;
    for (std::size_t i = 0; i < kRowTextCount; ++i) {
        total += row.texts[i].size();
        if (i == kPwd) continue;
        std::size_t length = row.texts[i].size();
        while (length >= 0x80) {
            header[header_length++] = static_cast<char>((length & 0x7f) | 0x80);
            length >>= 7;
        }
        header[header_length++] = static_cast<char>(length);
    }
    constexpr std::size_t limit = std::numeric_limits<std::uint32_t>::max();
    if (texts_.size() > limit || total + header_length > limit - texts_.size()) {
        throw std::length_error("RowBatch: more than 4 GiB of row texts");
    }
    const std::size_t start = texts_.size();
    Entry entry{row.id,
                row.paste_id,
                row.checked_at_ms,
                static_cast<std::uint32_t>(start),
                static_cast<std::uint32_t>(header_length + total - row.texts[kPwd].size()),
                row.ping_ms,
                {},
                static_cast<std::uint8_t>(header_length),
                row.cell_count,
                row.tags,
                row.origin};
    // One growth of the block per row, then the bytes copied in.
    texts_.resize(start + header_length + total);
    char* out = texts_.data() + start;
    std::memcpy(out, header.data(), header_length);
    out += header_length;
    for (std::size_t i = 0; i < kRowTextCount; ++i) {
        entry.lengths[i] = static_cast<std::uint32_t>(row.texts[i].size());
        if (i == kPwd || row.texts[i].empty()) continue;
        std::memcpy(out, row.texts[i].data(), row.texts[i].size());
        out += row.texts[i].size();
    }
    if (!row.texts[kPwd].empty()) std::memcpy(out, row.texts[kPwd].data(), row.texts[kPwd].size());
    entries_.push_back(entry);
}

void RowBatch::add_packed(const StoredRow& row, std::string_view packed) {
    // Rows of a build that kept other texts are packed afresh.
    if (packed.empty() || static_cast<unsigned char>(packed[0]) != kRowTextCount - 1) {
        add(row);
        return;
    }
    std::size_t texts = 0;
    for (std::size_t i = 0; i < kRowTextCount; ++i)
        if (i != kPwd) texts += row.texts[i].size();
    const std::string_view password = row.texts[kPwd];
    constexpr std::size_t limit = std::numeric_limits<std::uint32_t>::max();
    if (texts > packed.size() || packed.size() - texts > 0xff || texts_.size() > limit ||
        packed.size() + password.size() > limit - texts_.size()) {
        add(row);
        return;
    }
    Entry entry{row.id,
                row.paste_id,
                row.checked_at_ms,
                static_cast<std::uint32_t>(texts_.size()),
                static_cast<std::uint32_t>(packed.size()),
                row.ping_ms,
                {},
                static_cast<std::uint8_t>(packed.size() - texts),
                row.cell_count,
                row.tags,
                row.origin};
    for (std::size_t i = 0; i < kRowTextCount; ++i)
        entry.lengths[i] = static_cast<std::uint32_t>(row.texts[i].size());
    texts_.append(packed);
    texts_.append(password);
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
