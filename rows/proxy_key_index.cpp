#include "rows/proxy_key_index.h"

#include <string>

#include "common/text.h"
#include "list_formats/proxy_key.h"

namespace korvane_pc {

namespace {

std::optional<std::uint64_t> row_key_hash(const ProxyRow& r) {
    if (r.cell_count() <= proxy_column::Port) return std::nullopt;
    // A port cell that does not read as a number has a key that no pasted
    // line, whose port always does, can match.
    const auto port = korvane::read_whole_number(r.cell(proxy_column::Port));
    if (!port) return std::nullopt;
    const std::string_view ip = r.cell(proxy_column::Ip);
    if (is_normalised(ip)) return proxy_key_hash({ip, *port});
    const std::string text = normalised_cell(ip);
    return proxy_key_hash({text, *port});
}

bool row_has_key(const ProxyRow& r, std::string_view address, std::int64_t port) {
    if (r.cell_count() <= proxy_column::Port || korvane::read_whole_number(r.cell(proxy_column::Port)) != port) {
        return false;
    }
    const std::string_view ip = r.cell(proxy_column::Ip);
    return is_normalised(ip) ? ip == address : normalised_cell(ip) == address;
}

}  // namespace

void ProxyKeyIndex::reserve(std::size_t more) {
    // At most half full, so that probe runs stay short.
    const std::size_t wanted = 2 * (indexed_rows_ + more);
    if (wanted <= key_slots_.size() && !key_slots_.empty()) return;
    std::size_t capacity = 16;
    while (capacity < wanted) capacity *= 2;
    std::vector<KeySlot> grown(capacity);
    const std::size_t mask = capacity - 1;
    for (const KeySlot& entry : key_slots_) {
        if (entry.row_plus_one == 0) continue;
        std::size_t slot = entry.hash & mask;
        while (grown[slot].row_plus_one != 0) slot = (slot + 1) & mask;
        grown[slot] = entry;
    }
    key_slots_ = std::move(grown);
}

void ProxyKeyIndex::index(const std::vector<ProxyRow>& rows, std::size_t row) {
    const auto hash = row_key_hash(rows[row]);
    if (!hash) return;
    const auto hash32 = static_cast<std::uint32_t>(*hash);
    const std::size_t mask = key_slots_.size() - 1;
    std::size_t slot = hash32 & mask;
    while (key_slots_[slot].row_plus_one != 0) slot = (slot + 1) & mask;
    key_slots_[slot] = {static_cast<std::uint32_t>(row + 1), hash32};
    ++indexed_rows_;
}

void ProxyKeyIndex::unindex(const std::vector<ProxyRow>& rows, std::size_t row) {
    const auto hash = row_key_hash(rows[row]);
    if (!hash) return;
    const std::size_t mask = key_slots_.size() - 1;
    std::size_t hole = static_cast<std::uint32_t>(*hash) & mask;
    while (key_slots_[hole].row_plus_one != row + 1) {
        if (key_slots_[hole].row_plus_one == 0) return;
        hole = (hole + 1) & mask;
    }
    // Linear probing without markers: the entries after the hole that
    // could sit in it move back, so that no search stops short of them.
    for (std::size_t next = (hole + 1) & mask; key_slots_[next].row_plus_one != 0; next = (next + 1) & mask) {
        const std::size_t home = key_slots_[next].hash & mask;
        const bool home_after_hole = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (home_after_hole) continue;
        key_slots_[hole] = key_slots_[next];
        hole = next;
    }
    key_slots_[hole] = {};
    --indexed_rows_;
}

void ProxyKeyIndex::appended(const std::vector<ProxyRow>& rows, std::size_t first) {
    for (std::size_t row = first; row < rows.size(); ++row) index(rows, row);
}

void ProxyKeyIndex::drop() {
    key_slots_.clear();
    key_slots_.shrink_to_fit();
    indexed_rows_ = 0;
    built_ = false;
}

void ProxyKeyIndex::build(const std::vector<ProxyRow>& rows) {
    key_slots_.clear();
    indexed_rows_ = 0;
    reserve(rows.size());
    appended(rows, 0);
    built_ = true;
}

bool ProxyKeyIndex::holds(const std::vector<ProxyRow>& rows, std::string_view address, std::int64_t port) {
    if (!built_) build(rows);
    const auto hash32 = static_cast<std::uint32_t>(proxy_key_hash({address, port}));
    const std::size_t mask = key_slots_.size() - 1;
    for (std::size_t slot = hash32 & mask; key_slots_[slot].row_plus_one != 0; slot = (slot + 1) & mask) {
        const KeySlot& entry = key_slots_[slot];
        if (entry.hash == hash32 && row_has_key(rows[entry.row_plus_one - 1], address, port)) return true;
    }
    return false;
}

}  // namespace korvane_pc
