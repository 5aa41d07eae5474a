#include "rows/proxy_key_index.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/text.h"
#include "list_formats/proxy_key.h"

namespace korvane_pc {

namespace {

// The low halves of the hashes a row is filed under.
struct RowHashes {
    std::uint32_t key = 0;
    std::uint32_t login = 0;
};

std::optional<RowHashes> row_hashes(const ProxyRow& r) {
    if (r.cell_count() <= proxy_column::Port) return std::nullopt;
    // A port cell that does not read as a number has a key that no pasted
    // line, whose port always does, can match.
    const auto port = korvane::read_whole_number(r.cell(proxy_column::Port));
    if (!port) return std::nullopt;
    const auto hashes = [&r, &port](std::string_view address) {
        const std::uint64_t key = proxy_key_hash({address, *port});
        return RowHashes{static_cast<std::uint32_t>(key),
                         static_cast<std::uint32_t>(proxy_login_key_hash(key, r.cell(proxy_column::User)))};
    };
    const std::string_view ip = r.cell(proxy_column::Ip);
    if (is_normalised(ip)) return hashes(ip);
    return hashes(normalised_cell(ip));
}

bool row_has_key(const ProxyRow& r, std::string_view address, std::int64_t port) {
    if (r.cell_count() <= proxy_column::Port || korvane::read_whole_number(r.cell(proxy_column::Port)) != port) {
        return false;
    }
    const std::string_view ip = r.cell(proxy_column::Ip);
    return is_normalised(ip) ? ip == address : normalised_cell(ip) == address;
}

}  // namespace

void ProxyKeyIndex::RowTable::grow_to(std::size_t capacity) {
    std::vector<KeySlot> grown(capacity);
    const std::size_t mask = capacity - 1;
    for (const KeySlot& entry : key_slots) {
        if (entry.row_plus_one == 0) continue;
        std::size_t slot = entry.hash & mask;
        while (grown[slot].row_plus_one != 0) slot = (slot + 1) & mask;
        grown[slot] = entry;
    }
    key_slots = std::move(grown);
}

void ProxyKeyIndex::RowTable::prefetch(std::uint32_t hash) const {
    __builtin_prefetch(&key_slots[hash & (key_slots.size() - 1)], 1);
}

void ProxyKeyIndex::RowTable::insert(std::size_t row, std::uint32_t hash) {
    const std::size_t mask = key_slots.size() - 1;
    std::size_t slot = hash & mask;
    while (key_slots[slot].row_plus_one != 0) slot = (slot + 1) & mask;
    key_slots[slot] = {static_cast<std::uint32_t>(row + 1), hash};
}

void ProxyKeyIndex::RowTable::erase(std::size_t row, std::uint32_t hash) {
    const std::size_t mask = key_slots.size() - 1;
    std::size_t hole = hash & mask;
    while (key_slots[hole].row_plus_one != row + 1) {
        if (key_slots[hole].row_plus_one == 0) return;
        hole = (hole + 1) & mask;
    }
    // Linear probing without markers: the entries after the hole that
    // could sit in it move back, so that no search stops short of them.
    for (std::size_t next = (hole + 1) & mask; key_slots[next].row_plus_one != 0; next = (next + 1) & mask) {
        const std::size_t home = key_slots[next].hash & mask;
        const bool home_after_hole = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (home_after_hole) continue;
        key_slots[hole] = key_slots[next];
        hole = next;
    }
    key_slots[hole] = {};
}

void ProxyKeyIndex::reserve(std::size_t more) {
    // At most half full, so that probe runs stay short.
    const std::size_t wanted = 2 * (indexed_rows_ + more);
    if (wanted <= keys_.key_slots.size() && !keys_.key_slots.empty()) return;
    std::size_t capacity = 16;
    while (capacity < wanted) capacity *= 2;
    keys_.grow_to(capacity);
    logins_.grow_to(capacity);
}

void ProxyKeyIndex::index(const std::vector<ProxyRow>& rows, std::size_t row) {
    const auto hashes = row_hashes(rows[row]);
    if (!hashes) return;
    keys_.insert(row, hashes->key);
    logins_.insert(row, hashes->login);
    ++indexed_rows_;
}

void ProxyKeyIndex::unindex(const std::vector<ProxyRow>& rows, std::size_t row) {
    const auto hashes = row_hashes(rows[row]);
    if (!hashes) return;
    keys_.erase(row, hashes->key);
    logins_.erase(row, hashes->login);
    --indexed_rows_;
}

void ProxyKeyIndex::appended(const std::vector<ProxyRow>& rows, std::size_t first) {
    // A run of rows at a time: their hashes first, asking for the slots they
    // go to, then their inserts, so that the many rows of a paste or a
    // first question do not wait on memory one slot after the other.
    constexpr std::size_t kRun = 32;
    std::array<std::optional<RowHashes>, kRun> run;
    for (std::size_t begin = first; begin < rows.size(); begin += kRun) {
        const std::size_t count = std::min(kRun, rows.size() - begin);
        for (std::size_t i = 0; i < count; ++i) {
            run[i] = row_hashes(rows[begin + i]);
            if (!run[i]) continue;
            keys_.prefetch(run[i]->key);
            logins_.prefetch(run[i]->login);
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (!run[i]) continue;
            keys_.insert(begin + i, run[i]->key);
            logins_.insert(begin + i, run[i]->login);
            ++indexed_rows_;
        }
    }
}

void ProxyKeyIndex::drop() {
    for (RowTable* table : {&keys_, &logins_}) {
        table->key_slots.clear();
        table->key_slots.shrink_to_fit();
    }
    indexed_rows_ = 0;
    built_ = false;
}

void ProxyKeyIndex::build(const std::vector<ProxyRow>& rows) {
    drop();
    reserve(rows.size());
    appended(rows, 0);
    built_ = true;
}

bool ProxyKeyIndex::holds(const std::vector<ProxyRow>& rows, std::string_view address, std::int64_t port) {
    if (!built_) build(rows);
    const auto hash32 = static_cast<std::uint32_t>(proxy_key_hash({address, port}));
    const std::vector<KeySlot>& slots = keys_.key_slots;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t slot = hash32 & mask; slots[slot].row_plus_one != 0; slot = (slot + 1) & mask) {
        const KeySlot& entry = slots[slot];
        if (entry.hash == hash32 && row_has_key(rows[entry.row_plus_one - 1], address, port)) return true;
    }
    return false;
}

void ProxyKeyIndex::prefetch(std::string_view address, std::int64_t port, std::string_view user) const {
    if (!built_) return;
    const std::uint64_t key = proxy_key_hash({address, port});
    keys_.prefetch(static_cast<std::uint32_t>(key));
    logins_.prefetch(static_cast<std::uint32_t>(proxy_login_key_hash(key, user)));
    if (!user.empty()) logins_.prefetch(static_cast<std::uint32_t>(proxy_login_key_hash(key, {})));
}

std::optional<std::size_t> ProxyKeyIndex::first_with_login(const std::vector<ProxyRow>& rows,
                                                           std::string_view address, std::int64_t port,
                                                           std::string_view user) {
    if (!built_) build(rows);
    const auto hash32 = static_cast<std::uint32_t>(proxy_login_key_hash({address, port, user}));
    const std::vector<KeySlot>& slots = logins_.key_slots;
    const std::size_t mask = slots.size() - 1;
    // Rows of one login sit in one probe run, in no order of theirs: the
    // whole run is read for the first.
    std::optional<std::size_t> first;
    for (std::size_t slot = hash32 & mask; slots[slot].row_plus_one != 0; slot = (slot + 1) & mask) {
        const KeySlot& entry = slots[slot];
        const std::size_t row = entry.row_plus_one - 1;
        if (entry.hash != hash32 || (first && *first < row)) continue;
        if (rows[row].cell(proxy_column::User) == user && row_has_key(rows[row], address, port)) first = row;
    }
    return first;
}

}  // namespace korvane_pc
